/*
 * Drives the hub and its queues without any socket: clients are plain structs, and the tests pop
 * from the queues what a connection would write out. The first tests fix the queue's limit and its
 * behaviour on close, the next ones routing, replacement and counts, one call after another. The
 * last test runs registrations and sends on many threads and checks the hub's maps against the
 * clients' queues once the threads have ended.
 */
#include "internal/services/media/push/hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orvella::push {
namespace {

using Json = nlohmann::ordered_json;

// The default empty seat is matched by no seat list, because the hub skips empty entries; such a
// client is reached by device or by whole lab.
std::shared_ptr<Client> NewClient(std::string device, int64_t lab, std::string seat = "") {
  auto c = std::make_shared<Client>();
  c->device_id = std::move(device);
  c->lab_id = lab;
  c->seat_no = std::move(seat);
  return c;
}

// The type doubles as a marker that tests look for in the queued text.
Envelope Msg(const char* type = "t") { return NewEnvelope(type, Json{{"k", "v"}}); }

// Every message waiting on the queue, in order.
std::vector<std::string> Drain(SendQueue& q) {
  std::vector<std::string> out;
  while (auto m = q.TryPop()) out.push_back(**m);
  return out;
}

TEST(SendQueueTest, HoldsSixteenThenDropsAndDrainsAfterClose) {
  SendQueue q;
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(q.TryPush(std::make_shared<const std::string>(std::to_string(i)))) << i;
  }
  // The seventeenth message is refused at once, and the 16 waiting ones stay as they were.
  EXPECT_FALSE(q.TryPush(std::make_shared<const std::string>("16")));
  EXPECT_EQ(q.Size(), 16u);

  auto first = q.PopFor(std::chrono::milliseconds(0));
  ASSERT_TRUE(first.message);
  EXPECT_EQ(*first.message, "0");
  EXPECT_TRUE(q.TryPush(std::make_shared<const std::string>("16")));  // a slot came free

  q.Close();
  q.Close();  // a second close changes nothing
  EXPECT_FALSE(q.TryPush(std::make_shared<const std::string>("x")));
  std::vector<std::string> rest = Drain(q);
  // These are 1 to 15 from the first fill and the 16 that took the freed slot: closing stops new
  // messages but does not discard waiting ones.
  ASSERT_EQ(rest.size(), 16u);
  EXPECT_EQ(rest.front(), "1");
  EXPECT_EQ(rest.back(), "16");
  auto end = q.PopFor(std::chrono::milliseconds(0));
  EXPECT_FALSE(end.message);
  // The close shows up here because nothing is left to hand out.
  EXPECT_TRUE(end.closed);
}

TEST(SendQueueTest, WaitEndsOnMessageCloseOrTimeout) {
  SendQueue q;
  auto none = q.PopFor(std::chrono::milliseconds(1));
  EXPECT_FALSE(none.message);
  // A timeout gives neither a message nor closed, which is how a caller tells it from the end of
  // the queue.
  EXPECT_FALSE(none.closed);

  std::thread producer([&] {
    q.TryPush(std::make_shared<const std::string>("m"));
    q.Close();
  });
  // The hour is only a limit, as the push ends the wait. Should the producer have pushed and
  // closed before the wait begins, the message still comes out ahead of the close.
  auto got = q.PopFor(std::chrono::hours(1));
  producer.join();
  ASSERT_TRUE(got.message);
  EXPECT_EQ(*got.message, "m");
  // The queue is now closed and empty, so this returns without waiting.
  EXPECT_TRUE(q.PopFor(std::chrono::hours(1)).closed);
}

TEST(HubTest, SendToDevice) {
  Hub hub;
  auto a = NewClient("dev-a", 1, "01");
  hub.Register(a);
  // The epoch as creation time fixes ts at 0, so the whole text can be compared.
  const Envelope e = NewEnvelope("device.command", Json{{"command", "x"}},
                                 std::chrono::system_clock::time_point{});

  EXPECT_TRUE(hub.SendToDevice("dev-a", e));
  EXPECT_FALSE(hub.SendToDevice("dev-b", e));
  // No client is filed under the empty id, so it misses like any unknown device.
  EXPECT_FALSE(hub.SendToDevice("", e));
  EXPECT_EQ(Drain(*a->send),
            std::vector<std::string>{
                R"({"v":1,"type":"device.command","ts":0,"payload":{"command":"x"}})"});
  EXPECT_TRUE(hub.IsConnected("dev-a"));
  EXPECT_FALSE(hub.IsConnected("dev-b"));
}

TEST(HubTest, BroadcastRouting) {
  Hub hub;
  // Lab 1: three terminals at seats 01, 02, 10; lab 2: one terminal at seat 01.
  auto s1 = NewClient("d1", 1, "01");
  auto s2 = NewClient("d2", 1, "02");
  auto s10 = NewClient("d10", 1, "10");
  auto other = NewClient("d-other", 2, "01");
  for (const auto& c : {s1, s2, s10, other}) hub.Register(c);

  struct Case {
    const char* name;
    int64_t lab;
    std::optional<std::vector<std::string>> seats;  // nullopt: BroadcastToLab
    SendCounts want;
    std::vector<std::string> reached;
  };
  // The expected counts read {sent, online}. Online covers the whole lab, so two chosen seats out
  // of three give {2, 3}; a lab with no entry gives {0, 0}.
  const Case cases[] = {
      {"whole lab", 1, std::nullopt, {3, 3}, {"d1", "d2", "d10"}},
      {"lab without terminals", 9, std::nullopt, {0, 0}, {}},
      {"empty seat list is the whole lab",
       1,
       std::vector<std::string>{},
       {3, 3},
       {"d1", "d2", "d10"}},
      {"chosen seats", 1, std::vector<std::string>{"02", "10"}, {2, 3}, {"d2", "d10"}},
      {"repeated seat sent once", 1, std::vector<std::string>{"02", "02"}, {1, 3}, {"d2"}},
      {"no seat matches", 1, std::vector<std::string>{"99"}, {0, 3}, {}},
      {"seats compared as text", 1, std::vector<std::string>{"1", "2", " 01"}, {0, 3}, {}},
      {"only empty entries reach nobody", 1, std::vector<std::string>{"", ""}, {0, 3}, {}},
      {"empty entries skipped", 1, std::vector<std::string>{"", "01"}, {1, 3}, {"d1"}},
      {"seats of another lab", 2, std::vector<std::string>{"01", "02"}, {1, 1}, {"d-other"}},
      {"seats in a lab without terminals", 9, std::vector<std::string>{"01"}, {0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name travels as the envelope type, so the text check below ties a message to this
    // case.
    const SendCounts got = c.seats ? hub.BroadcastToLabSeatNos(c.lab, Msg(c.name), *c.seats)
                                   : hub.BroadcastToLab(c.lab, Msg(c.name));
    EXPECT_EQ(got.sent, c.want.sent);
    EXPECT_EQ(got.online, c.want.online);
    std::vector<std::string> reached;
    for (const auto& cl : {s1, s2, s10, other}) {
      // Draining also leaves the queues empty for the next case.
      const std::vector<std::string> msgs = Drain(*cl->send);
      if (msgs.empty()) continue;
      // One message even when the case lists the same seat twice.
      ASSERT_EQ(msgs.size(), 1u) << cl->device_id;
      EXPECT_NE(msgs[0].find(c.name), std::string::npos);
      reached.push_back(cl->device_id);
    }
    // Clients are visited in the fixed order of the list above, so the expected ids follow it and
    // do not depend on the hub's unordered maps.
    EXPECT_EQ(reached, c.reached);
  }
}

TEST(HubTest, FullQueueDropsTheMessageForThatTerminalOnly) {
  Hub hub;
  auto slow = NewClient("slow", 1, "01");
  auto fast = NewClient("fast", 1, "02");
  hub.Register(slow);
  hub.Register(fast);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(hub.SendToDevice("slow", Msg()));

  EXPECT_FALSE(hub.SendToDevice("slow", Msg("seventeenth")));
  // The full queue takes nothing, yet its terminal still counts as online: one sent, two online.
  EXPECT_EQ(hub.BroadcastToLab(1, Msg("lab")), (SendCounts{1, 2}));
  EXPECT_EQ(hub.BroadcastToLabSeatNos(1, Msg("seat"), {"01"}), (SendCounts{0, 2}));

  const std::vector<std::string> got = Drain(*slow->send);
  ASSERT_EQ(got.size(), 16u);
  for (const auto& m : got) EXPECT_EQ(m.find("seventeenth"), std::string::npos);
  // Only the lab broadcast came here; the seat send was addressed to 01.
  EXPECT_EQ(Drain(*fast->send).size(), 1u);
  // Once the terminal caught up it receives again; nothing lost is resent.
  EXPECT_TRUE(hub.SendToDevice("slow", Msg("later")));
  EXPECT_EQ(Drain(*slow->send).size(), 1u);
}

TEST(HubTest, BroadcastSharesOneSerialisation) {
  Hub hub;
  auto a = NewClient("a", 1);
  auto b = NewClient("b", 1);
  hub.Register(a);
  hub.Register(b);
  hub.BroadcastToLab(1, Msg());
  auto ma = a->send->TryPop();
  auto mb = b->send->TryPop();
  ASSERT_TRUE(ma && mb);
  // Compares addresses, not text: both queues hold the same string object, so a broadcast does not
  // copy the text for each terminal.
  EXPECT_EQ(ma->get(), mb->get());
}

TEST(HubTest, NewerConnectionOfADeviceWins) {
  Hub hub;
  auto first = NewClient("dev", 1, "01");
  hub.Register(first);
  ASSERT_TRUE(hub.SendToDevice("dev", Msg("queued")));

  auto second = NewClient("dev", 1, "01");
  hub.Register(second);
  EXPECT_TRUE(first->send->Closed());
  EXPECT_FALSE(second->send->Closed());
  EXPECT_EQ(hub.Stats().connected_devices, 1);
  // Still 1, since the old connection left the lab's map before the new one was filed.
  EXPECT_EQ(hub.LabCounts(), (std::map<int64_t, int>{{1, 1}}));

  // The old connection keeps what was queued before; new messages go to the new one.
  ASSERT_TRUE(hub.SendToDevice("dev", Msg("fresh")));
  // The closed queue still yields the message from before the replacement; had the fresh one gone
  // there too, the size would be 2.
  EXPECT_EQ(Drain(*first->send).size(), 1u);
  EXPECT_EQ(Drain(*second->send).size(), 1u);

  // The old connection's late unregister changes nothing.
  hub.Unregister(first);
  EXPECT_TRUE(hub.IsConnected("dev"));
  EXPECT_FALSE(second->send->Closed());

  // Registering the registered client again changes nothing either.
  hub.Register(second);
  EXPECT_FALSE(second->send->Closed());
  EXPECT_EQ(hub.ConnectedCount(), 1);

  hub.Unregister(second);
  EXPECT_TRUE(second->send->Closed());
  EXPECT_FALSE(hub.IsConnected("dev"));
  EXPECT_EQ(hub.ConnectedCount(), 0);
  // Unregister erases a lab once it is empty, so the map holds no entry for lab 1, not even a 0.
  EXPECT_TRUE(hub.LabCounts().empty());
  EXPECT_FALSE(hub.SendToDevice("dev", Msg()));
}

TEST(HubTest, ReconnectInAnotherLabLeavesTheOldLabWithZero) {
  Hub hub;
  auto before = NewClient("dev", 1, "01");
  auto keep = NewClient("stays", 2, "05");
  hub.Register(before);
  hub.Register(keep);
  // The same device now connects from lab 2, so the replacement has to take the old client out of
  // lab 1 while filing the new one in lab 2.
  auto after = NewClient("dev", 2, "03");
  hub.Register(after);

  const HubStats s = hub.Stats();
  EXPECT_EQ(s.connected_devices, 2);
  EXPECT_EQ(s.labs, (std::map<int64_t, int>{{1, 0}, {2, 2}}));
  // A lab still listed with no clients answers just like an unknown one.
  EXPECT_EQ(hub.BroadcastToLab(1, Msg()), (SendCounts{0, 0}));
  EXPECT_EQ(hub.BroadcastToLab(2, Msg()), (SendCounts{2, 2}));

  // An unregister that empties lab 1 again is what removes it; the stale one does not.
  hub.Unregister(before);
  EXPECT_EQ(hub.LabCounts(), (std::map<int64_t, int>{{1, 0}, {2, 2}}));
  // A different device passes through lab 1, so its departure is what finds the lab empty and
  // removes the entry.
  auto back = NewClient("other", 1, "01");
  hub.Register(back);
  hub.Unregister(back);
  EXPECT_EQ(hub.LabCounts(), (std::map<int64_t, int>{{2, 2}}));
}

TEST(HubTest, StatsJSON) {
  Hub hub;
  EXPECT_EQ(ToJSON(hub.Stats()).dump(), R"({"connected_devices":0,"labs":{}})");
  // The test keeps no pointer of its own; the hub's maps keep the client alive.
  hub.Register(NewClient("a", 9));
  hub.Register(NewClient("b", 10));
  hub.Register(NewClient("c", 10));
  // Lab 10 precedes lab 9 because the ids are sorted as text.
  EXPECT_EQ(ToJSON(hub.Stats()).dump(), R"({"connected_devices":3,"labs":{"10":2,"9":1}})");
}

// Registering, replacing, unregistering and sending from many threads at once: afterwards a
// client's queue is open exactly when it is the registered one for its device, the maps agree,
// and no queue holds more than its 16 slots.
TEST(HubTest, ConcurrentRegisterUnregisterAndSend) {
  Hub hub;
  constexpr int kDevices = 8;
  constexpr int kWorkers = 6;
  constexpr int kRounds = 400;
  // Sized up front, and each worker appends only to its own list, so no lock is needed; the lists
  // are read after the join.
  std::vector<std::vector<std::shared_ptr<Client>>> made(kWorkers);
  std::atomic<bool> stop{false};

  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s) {
    senders.emplace_back([&, s] {
      int i = 0;
      while (!stop.load()) {
        const std::string dev = "dev" + std::to_string(i % kDevices);
        // The offset s gives the three senders different operations at the same i. It also spreads
        // the labs: in case 1, sender 0 has odd i and so lab 1, while sender 1 has even i and lab
        // 0.
        switch ((i + s) % 4) {
          case 0:
            hub.SendToDevice(dev, Msg());
            break;
          case 1:
            hub.BroadcastToLab(i % 2, Msg());
            break;
          case 2:
            hub.BroadcastToLabSeatNos(i % 2, Msg(), {"1", "3"});
            break;
          default:
            hub.Stats();
            hub.IsConnected(dev);
            break;
        }
        ++i;
      }
    });
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        // Workers overlap on devices: worker 0 in round 1 and worker 1 in round 0 both use dev1,
        // with labs 1 and 0, so replacements across labs can occur.
        const int d = (w + r) % kDevices;
        auto c = NewClient("dev" + std::to_string(d), r % 2, std::to_string(d % 4));
        made[w].push_back(c);
        hub.Register(c);
        c->send->TryPop();  // a write pump taking a message now and then
        // Rounds 0, 3, 6 and so on leave their client registered, for a later registration of that
        // device to replace.
        if (r % 3 != 0) hub.Unregister(c);
      }
    });
  }
  for (auto& t : workers) t.join();
  // Set only after the workers have finished, so the senders run alongside them throughout. After
  // the joins the hub is at rest and the checks see a fixed state.
  stop = true;
  for (auto& t : senders) t.join();

  int registered = 0;
  std::map<int64_t, int> per_lab;
  for (const auto& list : made) {
    for (const auto& c : list) {
      EXPECT_LE(c->send->Size(), kSendQueueSlots);
      // A closed queue means the client was replaced or unregistered; the open ones must match the
      // hub's own count.
      if (c->send->Closed()) continue;
      ++registered;
      ++per_lab[c->lab_id];
      // It is the one its device's messages reach.
      Drain(*c->send);
      // The queue was just emptied; with leftovers from the senders it might have been full and
      // refused this message.
      EXPECT_TRUE(hub.SendToDevice(c->device_id, Msg()));
      EXPECT_EQ(c->send->Size(), 1u) << c->device_id;
    }
  }
  EXPECT_EQ(registered, hub.ConnectedCount());
  EXPECT_LE(registered, kDevices);
  std::map<int64_t, int> counted;
  for (const auto& [lab, n] : hub.LabCounts()) {
    // Labs listed with 0 are left out, since per_lab has entries only for labs with an open
    // client.
    if (n > 0) counted[lab] = n;
  }
  EXPECT_EQ(counted, per_lab);

  // Unregistering every client leaves no connection and every queue closed (a lab emptied by a
  // replacement may stay listed with 0).
  for (const auto& list : made) {
    // Covers all 2400 clients, 6 workers by 400 rounds; for those already replaced or removed the
    // call changes nothing.
    for (const auto& c : list) hub.Unregister(c);
  }
  EXPECT_EQ(hub.ConnectedCount(), 0);
  for (const auto& [lab, n] : hub.LabCounts()) EXPECT_EQ(n, 0) << lab;
  for (const auto& list : made) {
    for (const auto& c : list) EXPECT_TRUE(c->send->Closed());
  }
}

}  // namespace
}  // namespace orvella::push
