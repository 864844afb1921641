#pragma once
// A loopback stand-in for the public data services the market flows read (the futures positioning
// reports, the treasury, central-bank and ministry yield files, the retail sentiment outlook), on
// 127.0.0.1 and a port the system chooses. It serves fixture bodies written in each service's own
// format and records every request target. Switches make every answer slow, or turn the JSON
// answers into a page that is not JSON (a maintenance page).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::fakes {

// The paths served (the query is read only where a service filters by it).
inline constexpr const char* kCftcPathFormat = "/cftc/resource/{}.json";  // dataset id
inline constexpr const char* kTreasuryPathFormat = "/treasury/{}.csv";    // data type
inline constexpr const char* kEcbPathFormat = "/ecb/YC/{}";               // series key
inline constexpr const char* kBoePath = "/boe/IUDSNPY.csv";
inline constexpr const char* kValetPathFormat = "/valet/observations/{}/json";  // series
inline constexpr const char* kJgbPath = "/mof/jgbcm.csv";
inline constexpr const char* kOutlookPath = "/myfxbook/get-community-outlook.json";

class FakeDataServices {
public:
    FakeDataServices();
    ~FakeDataServices();
    FakeDataServices(const FakeDataServices&) = delete;
    FakeDataServices& operator=(const FakeDataServices&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:{port}"

    // Replaces the fixture body of a path.
    void set_body(const std::string& path, std::string body);
    // Every answer waits this long first (cut short when the server stops).
    void set_delay(std::chrono::milliseconds delay);
    // The JSON services answer an HTML page instead.
    void set_not_json(bool on);
    // The request targets received, with their queries.
    std::vector<std::string> targets() const;

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::fakes
