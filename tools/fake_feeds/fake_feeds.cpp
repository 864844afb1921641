#include "tools/fake_feeds/fake_feeds.hpp"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/time/time.hpp"

namespace corvane::fakes {
namespace {

// "Tue, 10 Jun 2025 04:00:00 +0000"
std::string rfc822(std::int64_t ms) {
    static constexpr const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t day = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
    int y = 0, m = 0, d = 0;
    civil_from_days(day, y, m, d);
    const std::int64_t rest = (ms - day * 86'400'000) / 1000;
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", days[((day % 7) + 7) % 7], d, months[m - 1], y,
                       rest / 3600, rest / 60 % 60, rest % 60);
}

constexpr std::int64_t kMinute = 60'000;

constexpr const char* kPage = "<!DOCTYPE html><html><head><title>Markets</title></head><body><p>Not a feed</p></body></html>";

}  // namespace

std::string fixture_rss2(std::int64_t now_ms, int entries) {
    static constexpr const char* titles[] = {
        "Fed raises rates by 25bp",
        "Quarterly earnings beat at a retailer",
        "Dollar slides after payrolls miss",
        "ECB&rsquo;s Lagarde speaks in Brussels",
        "Oil climbs as OPEC trims output",
    };
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
        "<title>Loopback &amp; Markets</title>\n<link>https://news.example.test/</link>\n";
    for (int i = 0; i < entries; ++i) {
        const char* title = titles[i % 5];
        out += fmt::format(
            "<item>\n<title>{}{}</title>\n<link>https://news.example.test/{}</link>\n<guid isPermaLink=\"false\">rss2-{}</guid>\n"
            "<description><![CDATA[<p>Story {} &amp;lt; full text</p>]]></description>\n<pubDate>{}</pubDate>\n</item>\n",
            title, i < 5 ? "" : fmt::format(" ({})", i), i, i, i, rfc822(now_ms - (i + 1) * 10 * kMinute));
    }
    out += "</channel>\n</rss>\n";
    return out;
}

std::string fixture_rss1(std::int64_t now_ms) {
    return fmt::format(
        "<?xml version=\"1.0\"?>\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "<channel rdf:about=\"https://rdf.example.test/\"><title>RDF Wire</title></channel>\n"
        "<item rdf:about=\"https://rdf.example.test/a\"><title>BoJ intervenes to support yen</title>"
        "<link>https://rdf.example.test/a</link><description>Tokyo confirms.</description><dc:date>{}</dc:date></item>\n"
        "<item rdf:about=\"https://rdf.example.test/b\"><title>SNB holds rates</title>"
        "<link>https://rdf.example.test/b</link><dc:date>{}</dc:date></item>\n"
        "</rdf:RDF>\n",
        rfc3339_ms(now_ms - 5 * kMinute), rfc3339_ms(now_ms - 15 * kMinute));
}

std::string fixture_atom(std::int64_t now_ms) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"text\">Atom Desk</title>\n"
        "<entry><id>urn:atom:1</id><title>UK inflation jumps</title>"
        "<link rel=\"alternate\" href=\"https://atom.example.test/1\"/>"
        "<summary type=\"html\">&lt;b&gt;Sterling&lt;/b&gt; up</summary><published>{}</published><updated>{}</updated></entry>\n"
        "<entry><id>urn:atom:2</id><title>Gold steady</title><link href=\"https://atom.example.test/2\"/>"
        "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Bullion <em>flat</em></p></div></content>"
        "<updated>{}</updated></entry>\n"
        "</feed>\n",
        rfc3339_ms(now_ms - 20 * kMinute), rfc3339_ms(now_ms - 20 * kMinute), rfc3339_ms(now_ms - 30 * kMinute));
}

struct FakeFeeds::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::chrono::milliseconds slow{3000};
    std::string redirect_base;
    std::map<std::string, std::pair<std::string, std::string>> feeds;  // path -> body, type
    std::vector<std::string> targets;

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(m);
        targets.push_back(req.target.empty() ? req.path : req.target);
        const std::string& p = req.path;
        if (p.starts_with("/status/")) {
            res.status = std::atoi(p.c_str() + 8);
            res.set_content("status", "text/plain");
            return;
        }
        if (p.starts_with("/redirect/")) {
            const int n = std::atoi(p.c_str() + 10);
            res.status = 302;
            res.set_header("Location", redirect_base + (n <= 1 ? std::string("/rss2.xml") : fmt::format("/redirect/{}", n - 1)));
            return;
        }
        if (p == "/big") {
            std::string body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title>";
            body.append(6'000'000, ' ');
            body += "</channel></rss>";
            res.set_content(body, "application/rss+xml");
            return;
        }
        std::string path = p;
        if (p == "/slow") {
            cv.wait_for(lock, slow, [&] { return stopping; });
            path = "/rss2.xml";
        }
        auto it = feeds.find(path);
        if (it == feeds.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(it->second.first, it->second.second);
    }
};

FakeFeeds::FakeFeeds(std::int64_t now_ms) : impl_(std::make_unique<Impl>()) {
    auto& f = impl_->feeds;
    f["/rss2.xml"] = {fixture_rss2(now_ms), "application/rss+xml"};
    f["/rss1.xml"] = {fixture_rss1(now_ms), "application/rdf+xml"};
    f["/atom.xml"] = {fixture_atom(now_ms), "application/atom+xml"};
    f["/page.html"] = {kPage, "text/html"};
    f["/latin1.xml"] = {fmt::format("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<rss version=\"2.0\"><channel>"
                                    "<title>Z\xFCrich Desk</title><item><guid>l1</guid><title>Franc gains \xE0 Z\xFCrich</title>"
                                    "<pubDate>{}</pubDate></item></channel></rss>\n",
                                    rfc822(now_ms - 5 * kMinute)),
                        "application/rss+xml"};
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeFeeds::~FakeFeeds() { stop(); }

std::uint16_t FakeFeeds::port() const { return static_cast<std::uint16_t>(impl_->port); }
std::string FakeFeeds::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", impl_->port, path); }

void FakeFeeds::set_feed(const std::string& path, std::string body, std::string content_type) {
    std::lock_guard lock(impl_->m);
    impl_->feeds[path] = {std::move(body), std::move(content_type)};
}
void FakeFeeds::set_slow_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->m);
    impl_->slow = delay;
}
void FakeFeeds::set_redirect_base(std::string base) {
    std::lock_guard lock(impl_->m);
    impl_->redirect_base = std::move(base);
}
std::vector<std::string> FakeFeeds::targets() const {
    std::lock_guard lock(impl_->m);
    return impl_->targets;
}
void FakeFeeds::stop() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace corvane::fakes
