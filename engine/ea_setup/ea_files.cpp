#include "engine/ea_setup/ea_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace corvane::ea_setup {

namespace fs = std::filesystem;

std::string_view platform_name(Platform p) { return p == Platform::MT5 ? "MT5" : "MT4"; }

namespace {

std::string_view trim(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::uint32_t parse_piece(std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(v);
}

// C0 controls, DEL, and the C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F, NEL among them).
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x20 || u == 0x7F) return true;
        if (u == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

void put_unit(std::string& out, std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint32_t> parse_version(std::string_view text) {
    text = trim(text);
    std::vector<std::uint32_t> out;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        out.push_back(parse_piece(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

bool version_up_to_date(std::string_view installed, std::string_view carried) {
    // Lexicographic order: the first differing number decides; a longer list with the
    // other as prefix is the greater.
    return parse_version(installed) >= parse_version(carried);
}

std::string ea_address(std::string_view bridge_host, std::uint16_t bridge_port) {
    if (bridge_port == 80) return fmt::format("http://{}", bridge_host);
    return fmt::format("http://{}:{}", bridge_host, bridge_port);
}

std::string encode_for_terminal(Platform p, std::string_view text) {
    if (p == Platform::MT4) return std::string(text);
    std::string out = "\xFF\xFE";
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > text.size()) {
                len = 1;
            } else {
                cp = b & (0x3F >> (len - 1));
                bool good = true;
                for (std::size_t k = 1; k < len; ++k) {
                    auto c = static_cast<unsigned char>(text[i + k]);
                    if ((c & 0xC0) != 0x80) { good = false; break; }
                    cp = (cp << 6) | (c & 0x3F);
                }
                if (!good) { cp = 0xFFFD; len = 1; }
            }
        }
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            put_unit(out, 0xD800 + (cp >> 10));
            put_unit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            put_unit(out, cp > 0x10FFFF ? 0xFFFD : cp);
        }
        i += len;
    }
    return out;
}

std::string ea_settings_text(std::string_view address, std::string_view api_key) {
    return fmt::format("ApiBaseUrl={}\r\nApiKey={}\r\nPollSeconds=1\r\n", address, api_key);
}

std::string startup_config_text(Platform p, std::string_view symbol) {
    constexpr std::string_view head = "; Written by Orrelby Corvane: opens a chart with Gantrel attached.\r\n";
    if (p == Platform::MT4) {
        return fmt::format(
            "{}ExpertsEnable=true\r\nExpertsTrades=true\r\nExpertsDllImport=false\r\nSymbol={}\r\n"
            "Period=H1\r\nExpert=Gantrel\r\nExpertParameters=Gantrel.set\r\n",
            head, symbol);
    }
    return fmt::format(
        "{}[Experts]\r\nAllowLiveTrading=1\r\nAllowDllImport=0\r\nEnabled=1\r\nAccount=0\r\nProfile=0\r\n"
        "[StartUp]\r\nExpert=Gantrel\r\nExpertParameters=Gantrel.set\r\nSymbol={}\r\nPeriod=H1\r\n",
        head, symbol);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    fs::path tmp = target;
    tmp += ".corvane-tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return fail("could not write " + target.string());
        }
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        return fail(ec.message());
    }
    return {};
}

Result<std::string> write_ea_settings_file(const fs::path& data_dir, Platform p, std::string_view address,
                                           std::string_view api_key, std::string_view symbol) {
    if (api_key.empty()) return fail("the bridge key is empty: set an API key in Settings first");
    if (has_control(api_key)) return fail("the API key holds a control character: it cannot be written for the EA");
    if (has_control(symbol)) return fail("the chart symbol holds a control character: it cannot be written for the EA");
    if (has_control(address)) return fail("the EA address holds a control character");

    std::error_code ec;
    fs::path presets = data_dir / (p == Platform::MT5 ? "MQL5" : "MQL4") / "Presets";
    fs::create_directories(presets, ec);
    if (ec) return fail(ec.message());
    if (auto st = write_file_atomic(presets / "Gantrel.set", encode_for_terminal(p, ea_settings_text(address, api_key)));
        !st)
        return fail(st.error().message);
    fs::path config = data_dir / "config";
    fs::create_directories(config, ec);
    if (ec) return fail(ec.message());
    if (auto st = write_file_atomic(config / "corvane.ini", encode_for_terminal(p, startup_config_text(p, symbol)));
        !st)
        return fail(st.error().message);
    return fmt::format("address and key written for the EA; it opens on a {} H1 chart", symbol);
}

}  // namespace corvane::ea_setup
