#ifndef VEXA_TESTS_FAKEAUTOMATIONGATEWAY_H
#define VEXA_TESTS_FAKEAUTOMATIONGATEWAY_H

#include <string>
#include <utility>
#include <vector>

#include "vexa/automation/ProxyAutomationUpdateGateway.h"
#include "vexa/db/VexaTrajectory.h"

namespace vexa_test {

// An automation gateway that accepts every subscription and lets the test
// deliver project records to whoever subscribed.
class FakeAutomationGateway : public vexa::ProxyAutomationUpdateGateway
{
public:
   FakeAutomationGateway() : vexa::ProxyAutomationUpdateGateway(tessel::B_ERROR) {/* empty */}

   std::vector<std::pair<std::string, vexa::IAutomationSubscriber *>> subs;

   virtual tessel::status_t AddAutomationSubscription(const tessel::String & path, const vexa::ConstQueryFilterRef &, vexa::IAutomationSubscriber * s, bool) override {subs.push_back({path.Cstr(), s}); return tessel::B_NO_ERROR;}
   virtual void RegisterSubscriber(vexa::IAutomationSubscriber *) override {/* empty */}
   virtual void UnregisterSubscriber(vexa::IAutomationSubscriber * s) override {for (size_t i = subs.size(); i-- > 0;) if (subs[i].second == s) subs.erase(subs.begin() + i);}

   // Points (x, y, duration, pan, level) under "default/traj/<id>".
   struct P {float x, y; tessel::int64 dur; float pan, level;};
   void Deliver(int id, const std::vector<P> & points)
   {
      const std::string traj = "default/traj/" + std::to_string(id);
      std::vector<vexa::IAutomationSubscriber *> targets;
      for (const auto & s : subs) if (s.first == traj) targets.push_back(s.second);
      for (vexa::IAutomationSubscriber * t : targets)
      {
         for (tessel::uint32 i = 0; i < points.size(); i++)
         {
            const std::string name = "I" + std::to_string(i);
            vexa::VexaTrajectoryNode n;
            n.SetPosition(tessel::Point(points[i].x, points[i].y));
            n.SetDuration(static_cast<tessel::uint64>(points[i].dur));
            n.SetPan(points[i].pan);
            n.SetLevel(points[i].level);
            tessel::MessageRef m = tessel::GetMessageFromPool();
            (void) n.SaveToArchive(*m.GetObjectPointer());
            t->NodeIndexEntryInserted(traj.c_str(), i, name.c_str());
            t->AutomationEntryUpdated((traj + "/" + name).c_str(), m);
         }
         t->AutomationUpdateBatchEnding();
      }
   }

   // Delivers (entry) (null: removed) at (path) to those subscribed to exactly (path), in one batch.
   void DeliverEntry(const std::string & path, const tessel::MessageRef & entry)
   {
      std::vector<vexa::IAutomationSubscriber *> targets;
      for (const auto & s : subs) if (s.first == path) targets.push_back(s.second);
      for (vexa::IAutomationSubscriber * t : targets)
      {
         t->AutomationEntryUpdated(path.c_str(), entry);
         t->AutomationUpdateBatchEnding();
      }
   }
};

} // namespace vexa_test

#endif
