// Asio and Beast are compiled once here (separate compilation); everything else includes their
// headers only.
#include <utility>
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
