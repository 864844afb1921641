#pragma once
// A loopback stand-in for the news feeds: RSS 2.0, RSS 1.0 and Atom documents on 127.0.0.1 and a
// port the system chooses, with the failures a feed can show (an error status, redirect chains, a
// body larger than the feed limit, a slow answer, a page that is not a feed). Every request target
// is recorded.
//
// Paths served from the start:
//   /rss2.xml /rss1.xml /atom.xml   the three fixture documents (see fixture_*() below)
//   /latin1.xml                     an RSS 2.0 document declared and written as ISO-8859-1
//   /status/NNN                     answers status NNN
//   /redirect/N                     N more redirects, then /rss2.xml (see set_redirect_base)
//   /big                            a 6 MB body
//   /slow                           /rss2.xml after the slow delay
//   /page.html                      an HTML page
// A body set with set_feed replaces or adds a path.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::fakes {

// The fixture documents (publication times relative to `now_ms`, so they stay fresh).
std::string fixture_rss2(std::int64_t now_ms, int entries = 3);
std::string fixture_rss1(std::int64_t now_ms);
std::string fixture_atom(std::int64_t now_ms);

class FakeFeeds {
public:
    explicit FakeFeeds(std::int64_t now_ms);
    ~FakeFeeds();
    FakeFeeds(const FakeFeeds&) = delete;
    FakeFeeds& operator=(const FakeFeeds&) = delete;

    std::uint16_t port() const;
    std::string url(const std::string& path) const;  // "http://127.0.0.1:{port}{path}"

    void set_feed(const std::string& path, std::string body, std::string content_type = "application/rss+xml");
    void set_slow_delay(std::chrono::milliseconds delay);
    // Redirect targets become absolute under this base ("http://name:port"); "" (the default)
    // keeps them relative.
    void set_redirect_base(std::string base);
    std::vector<std::string> targets() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::fakes
