#pragma once

// Runs a blocking call (the SQLite store) on the blocking pool and resumes the awaiting coroutine
// on its own executor, so the I/O threads keep serving other connections meanwhile.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavrin::server {

// What fn throws is thrown again in the awaiting coroutine. Both arguments are taken by reference
// and must be named objects of the caller: g++ 12 destroys temporaries of a co_await expression
// twice.
template <class Fn>
boost::asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(const boost::asio::any_io_executor& pool, Fn& fn) {
  using Value = std::invoke_result_t<Fn&>;
  using Signature = void(std::exception_ptr, std::optional<Value>);
  auto initiation = [pool](auto handler, Fn work) {
    // Keeps the awaiting side's executor counted as busy until the result is handed back.
    auto resume = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work_t::tracked);
    boost::asio::post(pool, [handler = std::move(handler), work = std::move(work), resume]() mutable {
      std::exception_ptr error;
      std::optional<Value> value;
      try {
        value.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
      boost::asio::dispatch(resume, [handler = std::move(handler), error, value = std::move(value)]() mutable {
        std::move(handler)(error, std::move(value));
      });
    });
  };
  std::optional<Value> result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
      std::move(initiation), boost::asio::use_awaitable, std::move(fn));
  co_return std::move(*result);
}

}  // namespace tavrin::server
