#include "tools/fake_data_services/fake_data_services.hpp"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::fakes {
namespace {

// Numbers as texts, dates with a time, as the reporting service sends them.
constexpr const char* kCftcFinancial = R"([
{"cftc_contract_market_code":"099741","report_date_as_yyyy_mm_dd":"2024-01-02T00:00:00.000","open_interest_all":"700000","lev_money_positions_long":"120000","lev_money_positions_short":"90000","asset_mgr_positions_long":"300000","asset_mgr_positions_short":"200000"},
{"cftc_contract_market_code":"099741","report_date_as_yyyy_mm_dd":"2024-01-09T00:00:00.000","open_interest_all":"0","lev_money_positions_long":"1","lev_money_positions_short":"1"},
{"cftc_contract_market_code":"099741","report_date_as_yyyy_mm_dd":"2024-13-16T00:00:00.000","open_interest_all":"5","lev_money_positions_long":"1","lev_money_positions_short":"1"},
{"cftc_contract_market_code":"099741","report_date_as_yyyy_mm_dd":"2024-01-23T00:00:00.000","open_interest_all":" 720000 ","lev_money_positions_long":"100000","lev_money_positions_short":"136000"},
{"cftc_contract_market_code":"097741","report_date_as_yyyy_mm_dd":"2024-01-02T00:00:00.000","open_interest_all":"200000","lev_money_positions_long":"30000","lev_money_positions_short":"70000"}
])";
constexpr const char* kCftcDisaggregated = R"([
{"cftc_contract_market_code":"088691","report_date_as_yyyy_mm_dd":"2024-01-02T00:00:00.000","open_interest_all":"500000","m_money_positions_long_all":"200000","m_money_positions_short_all":"50000"}
])";
constexpr const char* kTreasuryPar =
    "Date,\"1 Mo\",\"2 Yr\",\"5 Yr\"\r\n01/03/2024,5.54,,3.90\r\n01/02/2024,5.55,4.33,3.93\r\n";
constexpr const char* kTreasuryReal = "Date,5 YR,10 YR\n01/02/2024,1.72,1.86\n01/03/2024,1.70,N/A\n";
constexpr const char* kEcb2y =
    "KEY,FREQ,REF_AREA,TIME_PERIOD,OBS_VALUE\nYC.B.U2.EUR.4F.G_N_A.SV_C_YM.SR_2Y,B,U2,2024-01-02,2.61\n"
    "YC.B.U2.EUR.4F.G_N_A.SV_C_YM.SR_2Y,B,U2,2024-01-03,2.58\n";
constexpr const char* kBoe = "DATE,IUDSNPY\n02 Jan 2024,3.8462\n03 Jan 2024,3.9001\n";
constexpr const char* kValet =
    R"({"terms":{},"observations":[{"d":"2024-01-02","BD.CDN.2YR.DQ.YLD":{"v":"3.92"}},{"d":"2024-01-03","BD.CDN.2YR.DQ.YLD":{"v":3.95}},{"d":"2024-01-04"}]})";
constexpr const char* kJgb =
    "Interest Rate (JGB)\r\nDate,1Y,2Y,3Y,4Y,5Y\r\n2024/1/4,0.0,0.03,0.1,0.2,0.25\r\n2024/1/5,-0.01,0.04\r\n";
constexpr const char* kOutlook =
    R"({"error":false,"message":"","symbols":[{"name":"EURUSD","shortPercentage":"61","longPercentage":"39","shortVolume":"4,210.5","longVolume":2690.1,"longPositions":"11,520","shortPositions":17800,"avgShortPrice":"1.0912","avgLongPrice":1.0951}]})";
constexpr const char* kNotJson = "<html><body>Down for maintenance</body></html>";

bool is_json_path(const std::string& path) {
    return path.ends_with(".json") || path.ends_with("/json");
}

}  // namespace

struct FakeDataServices::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::chrono::milliseconds delay{0};
    bool not_json = false;
    std::map<std::string, std::string> bodies;
    std::vector<std::string> targets;

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::string body;
        bool found = false, json = false;
        {
            std::unique_lock lock(m);
            targets.push_back(req.target.empty() ? req.path : req.target);
            if (delay.count() > 0) cv.wait_for(lock, delay, [&] { return stopping; });
            if (auto it = bodies.find(req.path); it != bodies.end()) {
                found = true;
                body = it->second;
            }
            json = not_json && is_json_path(req.path);
        }
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (json) {
            res.set_content(kNotJson, "text/html");
            return;
        }
        if (req.path.starts_with("/cftc/")) {
            res.set_content(cftc_answer(body, req), "application/json");
        } else if (req.path == kOutlookPath) {
            res.set_content(outlook_answer(body, req), "application/json");
        } else {
            res.set_content(body, is_json_path(req.path) ? "application/json" : "text/csv");
        }
    }

    // The reporting service's query: the market code named in $where, then $limit rows.
    static std::string cftc_answer(const std::string& body, const httplib::Request& req) {
        auto rows = nlohmann::json::parse(body, nullptr, false);
        if (!rows.is_array()) return body;
        const std::string where = req.get_param_value("$where");
        std::size_t limit = rows.size();
        if (req.has_param("$limit")) limit = std::stoul(req.get_param_value("$limit"));
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : rows) {
            if (out.size() >= limit) break;
            auto code = r.value("cftc_contract_market_code", std::string());
            if (!where.empty() && where.find("'" + code + "'") == std::string::npos) continue;
            out.push_back(r);
        }
        return out.dump();
    }

    // The sentiment service's answers by session: "expired" and "busy" give its error answers.
    static std::string outlook_answer(const std::string& body, const httplib::Request& req) {
        const std::string session = req.get_param_value("session");
        if (session.empty() || session == "expired") return R"({"error":true,"message":"Invalid session."})";
        if (session == "busy") return R"({"error":"true","message":"Max requests exceeded"})";
        return body;
    }
};

FakeDataServices::FakeDataServices() : impl_(std::make_unique<Impl>()) {
    auto& b = impl_->bodies;
    b[fmt::format(kCftcPathFormat, "gpe5-46if")] = kCftcFinancial;
    b[fmt::format(kCftcPathFormat, "72hh-3qpy")] = kCftcDisaggregated;
    b[fmt::format(kTreasuryPathFormat, "daily_treasury_yield_curve")] = kTreasuryPar;
    b[fmt::format(kTreasuryPathFormat, "daily_treasury_real_yield_curve")] = kTreasuryReal;
    b[fmt::format(kEcbPathFormat, "B.U2.EUR.4F.G_N_A.SV_C_YM.SR_2Y")] = kEcb2y;
    b[kBoePath] = kBoe;
    b[fmt::format(kValetPathFormat, "BD.CDN.2YR.DQ.YLD")] = kValet;
    b[kJgbPath] = kJgb;
    b[kOutlookPath] = kOutlook;
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDataServices::~FakeDataServices() { stop(); }

std::uint16_t FakeDataServices::port() const { return static_cast<std::uint16_t>(impl_->port); }
std::string FakeDataServices::base_url() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }

void FakeDataServices::set_body(const std::string& path, std::string body) {
    std::lock_guard lock(impl_->m);
    impl_->bodies[path] = std::move(body);
}
void FakeDataServices::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->m);
    impl_->delay = delay;
}
void FakeDataServices::set_not_json(bool on) {
    std::lock_guard lock(impl_->m);
    impl_->not_json = on;
}
std::vector<std::string> FakeDataServices::targets() const {
    std::lock_guard lock(impl_->m);
    return impl_->targets;
}

void FakeDataServices::stop() {
    {
        std::lock_guard lock(impl_->m);
        if (impl_->stopping) return;
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace corvane::fakes
