#pragma once
// The loopback HTTP gateway of the shell. Kept free of Asio and Beast: they live in gateway.cpp.
#include <cstdint>
#include <memory>

#include "core/result/result.hpp"

namespace corvane::shell {

class Shell;

class Gateway {
public:
    virtual ~Gateway() = default;
    virtual std::uint16_t port() const = 0;
    // Stops serving; open connections are closed. Idempotent.
    virtual void stop() = 0;
};

// Binds 127.0.0.1:port (0 = any free port) and serves on its own thread.
Result<std::unique_ptr<Gateway>> start_gateway(Shell& shell, std::uint16_t port);

}  // namespace corvane::shell
