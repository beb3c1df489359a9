// Sends every report of a folder to a results server with several clients at
// once and prints how many were accepted a second:
//   bench-submit URL[,URL...] FOLDER [CLIENTS] [READERS]
// Each client keeps its connection; the reports are read into memory first.
// With several URLs (servers on one database) the clients take turns among
// them; READERS clients a URL meanwhile read its /Results.txt over and over,
// and their read rate and latencies are printed for each URL.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t Ignore(char*, size_t size, size_t count, void*) { return size * count; }

std::vector<std::string> SplitUrls(const std::string& list)
{
    std::vector<std::string> urls;
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        urls.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos)
            return urls;
        start = comma + 1;
    }
}

// GETs the URL on one connection until `go` turns false; each answer's time in ms.
void ReadUntil(const std::string& url, const std::atomic<bool>& go, std::vector<double>& times)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Ignore);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    while (go) {
        const auto start = std::chrono::steady_clock::now();
        if (curl_easy_perform(curl) != CURLE_OK)
            break;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    curl_easy_cleanup(curl);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: bench-submit URL[,URL...] FOLDER [CLIENTS] [READERS]\n");
        return 2;
    }
    const std::vector<std::string> servers = SplitUrls(argv[1]);
    const int clients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
    const int readers = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
        std::ifstream in(entry.path(), std::ios::binary);
        reports.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::map<long, long> statuses;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    std::atomic<bool> submitting{true};
    std::vector<std::vector<double>> readTimes(servers.size() * static_cast<std::size_t>(readers));
    std::vector<std::thread> readerThreads;
    for (std::size_t r = 0; r < readTimes.size(); ++r)
        readerThreads.emplace_back(ReadUntil, servers[r % servers.size()] + "/Results.txt", std::cref(submitting),
                                   std::ref(readTimes[r]));
    for (int c = 0; c < clients; ++c) {
        const std::string url = servers[static_cast<std::size_t>(c) % servers.size()] + "/reports";
        threads.emplace_back([&, url] {
            CURL* curl = curl_easy_init();
            curl_slist* headers = curl_slist_append(nullptr, "Expect:");
            headers = curl_slist_append(headers, "Content-Type: text/plain");
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Ignore);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
            std::map<long, long> mine;
            for (std::size_t i; (i = next++) < reports.size();) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reports[i].data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(reports[i].size()));
                long status = 0;
                if (curl_easy_perform(curl) == CURLE_OK)
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                ++mine[status];
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            std::lock_guard lock(mutex);
            for (const auto& [status, count] : mine)
                statuses[status] += count;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    submitting = false;
    for (std::thread& thread : readerThreads)
        thread.join();
    // Stored: published (201), or held for review (202).
    const long accepted = statuses[201] + statuses[202];
    std::printf("submitted %zu reports with %d clients in %.2f s: %.0f accepted/s (", reports.size(), clients, seconds,
                accepted / seconds);
    bool first = true;
    for (const auto& [status, count] : statuses) {
        if (count == 0)
            continue;
        std::printf("%s%ld x %ld", first ? "" : ", ", count, status);
        first = false;
    }
    std::printf(")\n");
    for (std::size_t server = 0; readers > 0 && server < servers.size(); ++server) {
        std::vector<double> times;
        for (std::size_t r = server; r < readTimes.size(); r += servers.size())
            times.insert(times.end(), readTimes[r].begin(), readTimes[r].end());
        std::sort(times.begin(), times.end());
        const auto at = [&](double share) {
            return times.empty() ? 0.0
                                 : times[std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()))];
        };
        std::printf(
            "  meanwhile GET %s/Results.txt with %d clients: %.0f req/s, p50 %.2f ms, p99 %.2f ms, slowest %.2f ms\n",
            servers[server].c_str(), readers, times.size() / seconds, at(0.5), at(0.99),
            times.empty() ? 0.0 : times.back());
    }
    curl_global_cleanup();
    return accepted == static_cast<long>(reports.size()) ? 0 : 1;
}
