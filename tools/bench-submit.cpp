// Sends every report of a folder to a results server with several clients at
// once and prints how many were accepted a second:
//   bench-submit URL FOLDER [CLIENTS]
// Each client keeps its connection; the reports are read into memory first.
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench-submit URL FOLDER [CLIENTS]\n");
        return 2;
    }
    const std::string url = std::string(argv[1]) + "/reports";
    const int clients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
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
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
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
    const long accepted = statuses[201];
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
    curl_global_cleanup();
    return accepted == static_cast<long>(reports.size()) ? 0 : 1;
}
