#pragma once
// The one-click connection of a terminal: reach the bridge, install the Expert Advisor, write its
// settings and the terminal's start-up file, close the terminal when allowed, and start it with the
// Expert Advisor attached. Every step is reported; the first failing one ends the sequence.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ea_setup/ea_files.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

struct ConnectInputs {
    std::filesystem::path data_dir;
    std::string bridge_host;
    std::string address;  // ea_address(bridge_host, bridge_port)
    std::string api_key;
    std::string symbol;   // the chart the terminal opens
    std::uint16_t bridge_port = 80;
    std::uint16_t listen_port = 0;
    Platform platform = Platform::MT4;
    bool restart = false;
};

struct ConnectStep {
    std::string name;
    bool ok = false;
    std::string note;
};

struct ConnectResult {
    std::vector<ConnectStep> steps;
    bool launched = false;
    bool needs_restart = false;
};

std::string connect_result_json(const ConnectResult& r);

// Never fails as a whole: a failure is the last step of the result.
ConnectResult run_connect_sequence(const SetupEnv& env, const ConnectInputs& in);

// The chart symbol: the first of the brief's symbols, "EURUSD" when there is none.
std::string chart_symbol(const std::vector<std::string>& brief_symbols);

}  // namespace corvane::ea_setup
