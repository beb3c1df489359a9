#pragma once
// Reports sealed with a key as a run seals them, and the JSON of the server's
// answers, for the results server's tests (which link the report maker).
#include "common/Settings.h"
#include "support/ServerProcess.h"
#include "tools/ReportMaker.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <string_view>

namespace tachyra::test {

inline QByteArray SealedReport(const std::string& label, const std::string& fps = "23.87",
                               std::string_view key = VerificationKey)
{
    tools::ReportContent content;
    content.label = label;
    content.fpsText = fps;
    return QByteArray::fromStdString(tools::MakeSealedReport(content, key));
}

inline QJsonObject JsonOf(const HttpReply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

} // namespace tachyra::test
