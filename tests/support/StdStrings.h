#pragma once
// Qt's lists of texts, as the tests' tables hold them, for the plain C++ helpers.
#include <QByteArrayList>
#include <QStringList>

#include <string>
#include <vector>

namespace tachyra::test {

inline std::vector<std::string> StdStrings(const QByteArrayList& texts)
{
    std::vector<std::string> strings;
    for (const QByteArray& text : texts)
        strings.push_back(text.toStdString());
    return strings;
}

inline std::vector<std::string> StdStrings(const QStringList& texts)
{
    std::vector<std::string> strings;
    for (const QString& text : texts)
        strings.push_back(text.toLocal8Bit().toStdString());
    return strings;
}

} // namespace tachyra::test
