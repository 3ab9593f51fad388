/*
 * One thread writes the queued output of all connections. Add hands a connection over through a
 * list under the mutex and signals; the thread moves it to a list of its own, so the mutex is free
 * while it writes and waits. Each round serves what is due, then waits for a signal, room to
 * write, a hang-up or the next due time.
 */
#include "sender.h"

#include <algorithm>
#include <system_error>

namespace ipc_detail {

// Does nothing after an earlier Stop; otherwise the deadline has passed by the time the thread
// looks, so it makes one last pass without lingering.
CSender::~CSender() { Stop(Clock::now()); }

bool CSender::Start() {
  std::lock_guard lock(mutex);
  return StartLocked();
}

bool CSender::StartLocked() {
  // Nothing resets stopping, so after Stop every Start and Add fails.
  if (stopping) return false;
  if (thread.joinable()) return true;
  if (!waitSet.Open()) return false;
  try {
    thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CSender::Add(const std::shared_ptr<COutgoingConnection>& connection) {
  std::lock_guard lock(mutex);
  if (!StartLocked()) return false;
  added.push_back(connection);
  waitSet.Signal();
  return true;
}

void CSender::Wake() {
  std::lock_guard lock(mutex);
  if (waitSet.IsOpen()) waitSet.Signal();
}

void CSender::Stop(Clock::time_point lingerDeadline) {
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    lingerUntil = lingerDeadline;
    if (waitSet.IsOpen()) waitSet.Signal();
  }
  // Joined outside the mutex: Run locks it every round and could not reach its exit if it were
  // held here.
  if (thread.joinable()) thread.join();
  for (auto& connection : added) connection->Break();
  added.clear();
}

bool CSender::Serve(COutgoingConnection& connection, Clock::time_point now,
                    Clock::time_point& wakeAt) {
  if (connection.Broken()) return false;
  COutbox& outbox = connection.Outbox();
  if (!outbox.Due(now, wakeAt)) return true;
  if (outbox.WriteTo(connection.Stream()) == COutbox::Written::BROKEN) {
    connection.Break();
    return false;
  }
  return true;
}

void CSender::Run() {
  std::vector<std::shared_ptr<COutgoingConnection>> connections;
  std::vector<std::size_t> slots;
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
                              [](const auto& c) {
                                return c->Outbox().Idle() && c->Stream().Drained();
                              });
      if (idle || now >= lingerDeadline) break;
      // With nothing due, dueAt would stay at max and the wait would have no end; a deadline 200
      // ms away cuts it to 200 ms.
      dueAt = std::min(dueAt, lingerDeadline);
    }

    waitSet.Clear();
    slots.clear();
    for (auto& c : connections) {
      // Watched for hang-ups always, for room only while a write waits for it.
      slots.push_back(waitSet.Watch(c->Stream(), false, c->Outbox().Writing()));
    }
    // After a failed wait the slots say nothing, so the round starts over.
    if (!waitSet.Wait(PollTimeoutMs(now, dueAt))) continue;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      // Only breaks it; Serve drops it next round, which keeps slots and connections in step here.
      if (waitSet.HungUp(slots[i])) connections[i]->Break();
    }
  }
  for (auto& c : connections) c->Break();
}

}  // namespace ipc_detail
