#pragma once
// What the server answers to each request, apart from the connection it came
// on: the paths of one table only (a row for each path pattern, with the
// methods it answers and its handler; 404, 405 and Allow come from it), every
// answer to a submission in JSON with a "status". Browsers (an Accept header naming text/html) get the site's pages
// and HTML error pages; scripts get JSON, and a report's raw text at its
// address as before.
#include "http/Exchange.h"
#include "publish/StorageReaders.h"
#include "publish/StorageWorker.h"
#include "site/CardImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tachyra::server {

class Routes {
public:
    Routes(StorageWorker& worker, StorageReaders& readers, std::string readme, std::string key);

    // Calls `done` once, at once or later from the storage thread or a reader's.
    void answer(const Request& request, std::function<void(Reply)> done);
    // answer(), as the HTTP layer takes it; the routes outlive the server.
    Handler handler();

private:
    // The request with its path read: split from the query once, and the id
    // or label its row's pattern names.
    struct Asked;
    using Done = std::function<void(Reply)>;
    struct Row;
    static std::span<const Row> Table();

    void resultsText(const Asked& asked, Done done);
    void readmeText(const Asked& asked, Done done);
    void favicon(const Asked& asked, Done done);
    void resultsJson(const Asked& asked, Done done);
    void rankingPage(const Asked& asked, Done done);
    void rankingJson(const Asked& asked, Done done);
    void compare(const Asked& asked, Done done);
    void processorsJson(const Asked& asked, Done done);
    void processorPage(const Asked& asked, Done done);
    void processorJson(const Asked& asked, Done done);
    void processorAnswer(const Asked& asked, bool json, Done done);
    void machineCard(const Asked& asked, Done done);
    void processorCard(const Asked& asked, Done done);
    void reportCard(const Asked& asked, Done done);
    // A card drawn from storage on a reader's thread, kept with the publication.
    void card(const Asked& asked, std::function<std::optional<CardText>(Storage&, const Publication&)> make, Done done);
    void machinePage(const Asked& asked, Done done);
    void machineJson(const Asked& asked, Done done);
    void report(const Asked& asked, Done done);
    void reportFile(const Asked& asked, Done done);
    void reportJson(const Asked& asked, Done done);
    void submission(const Asked& asked, Done done);

    Reply results(const Request& request) const;
    void submit(const Request& request, std::function<void(Reply)> done);
    // The report's raw text; `asFile` names a file to save it as.
    void rawReport(const Request& request, int64_t id, bool asFile, Done done);
    // Answers with what the publication keeps under `key`; false when nothing.
    bool fromCache(const Publication& publication, const std::string& key, Done& done) const;
    void rankingAnswer(const Asked& asked, bool json, Done done);
    void machineAnswer(const Asked& asked, bool json, Done done);
    void reportAnswer(const Asked& asked, bool json, Done done);
    // An answer made from storage on a reader's thread, kept with the
    // publication it was asked of when it is a success.
    void fromStorage(const Request& request, std::string key, std::shared_ptr<const Publication> publication,
                     std::function<Reply(Storage&, const Publication&)> make, std::function<void(Reply)> done);

    StorageWorker& worker_;
    StorageReaders& readers_;
    std::shared_ptr<const std::string> readme_;
    std::string key_;
};

} // namespace tachyra::server
