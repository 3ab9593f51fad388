/*
 * Runs one thread that writes the outboxes of many connections and watches them for hang-ups. Add
 * starts it on first use and hands connections over through added; Run moves them into its own
 * list, serves each one, then sleeps in poll until wakeFd, a socket or the nearest due time calls.
 * Stop lets the thread write out what waits up to a deadline and joins it.
 */
#include "sender.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace ipc_detail {
namespace {

// An eventfd sums its writes, so many signals before a Drain cause one wake-up.
void Signal(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  std::uint64_t count;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

CSender::~CSender() { Stop(Clock::now()); }

bool CSender::Add(const std::shared_ptr<COutgoingConnection>& connection) {
  std::lock_guard lock(mutex);
  if (stopping) return false;
  if (!thread.joinable()) {
    wakeFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.Valid()) return false;
    try {
      thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  added.push_back(connection);
  Signal(wakeFd.Get());
  return true;
}

void CSender::Wake() {
  std::lock_guard lock(mutex);
  if (wakeFd.Valid()) Signal(wakeFd.Get());
}

void CSender::Stop(Clock::time_point lingerDeadline) {
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    lingerUntil = lingerDeadline;
    if (wakeFd.Valid()) Signal(wakeFd.Get());
  }
  // Joined with mutex released, as Run takes it in each round and could not reach its end
  // otherwise.
  if (thread.joinable()) thread.join();
  for (auto& connection : added) connection->Break();
  added.clear();
}

bool CSender::Serve(COutgoingConnection& connection, Clock::time_point now,
                    Clock::time_point& wakeAt) {
  if (connection.Broken()) return false;
  COutbox& outbox = connection.Outbox();
  if (!outbox.Due(now, wakeAt)) return true;
  if (outbox.WriteTo(connection.Fd()) == COutbox::Written::BROKEN) {
    connection.Break();
    return false;
  }
  return true;
}

void CSender::Run() {
  std::vector<std::shared_ptr<COutgoingConnection>> connections;
  std::vector<pollfd> fds;
  for (;;) {
    bool stop;
    Clock::time_point lingerDeadline;
    {
      std::lock_guard lock(mutex);
      connections.insert(connections.end(), added.begin(), added.end());
      added.clear();
      stop = stopping;
      lingerDeadline = lingerUntil;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point dueAt = Clock::time_point::max();
    // While stopping, whatever waits is due at once.
    Clock::time_point dueBy = stop ? Clock::time_point::max() : now;
    std::erase_if(connections, [&](const std::shared_ptr<COutgoingConnection>& c) {
      return !Serve(*c, dueBy, dueAt);
    });
    if (stop) {
      bool idle = std::all_of(connections.begin(), connections.end(),
                              [](const auto& c) { return c->Outbox().Idle(); });
      // Tested after serving, so even a deadline already past, as the destructor passes, leaves
      // each outbox one write attempt.
      if (idle || now >= lingerDeadline) break;
      dueAt = std::min(dueAt, lingerDeadline);
    }

    fds.clear();
    fds.push_back({wakeFd.Get(), POLLIN, 0});
    for (auto& c : connections) {
      // Watched for hang-ups always, for room only while a write waits for it.
      fds.push_back({c->Fd(), static_cast<short>(c->Outbox().Writing() ? POLLOUT : 0), 0});
    }
    if (::poll(fds.data(), fds.size(), PollTimeoutMs(now, dueAt)) < 0) {
      // Short of memory: what waits must not be stranded; look again in a moment.
      if (errno != EINTR) ::poll(nullptr, 0, 10);
      continue;
    }
    // Drained before the outboxes are looked at again: a signal coming later leaves wakeFd
    // readable, so the next poll returns at once.
    if (fds[0].revents != 0) Drain(wakeFd.Get());
    for (std::size_t i = 0; i < connections.size(); ++i) {
      // Entry 0 is wakeFd, so connection i sits at i + 1; the list must not change between
      // building fds and here. The broken connection leaves the list in the next round, when Serve
      // returns false.
      if ((fds[i + 1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) connections[i]->Break();
    }
  }
  for (auto& c : connections) c->Break();
}

}  // namespace ipc_detail
