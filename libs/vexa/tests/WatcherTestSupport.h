#ifndef VEXA_TESTS_WATCHERTESTSUPPORT_H
#define VEXA_TESTS_WATCHERTESTSUPPORT_H

// Shared pieces of the project-data watcher tests: an automation gateway that
// records registrations, subscriptions and uploads, and builders for the
// archived records of a spatial map.

#include <set>
#include <string>
#include <vector>

#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/automation/VoxfieldWatcher.h"
#include "vexa/db/VexaVoxfield.h"

namespace vexa_test {

class RecordingAutomationGateway : public vexa::IAutomationUpdateGateway
{
public:
   virtual void BeginGatewayOperationBatch(const char * label) override {log.push_back(std::string("begin ") + (label ? label : "-"));}
   virtual void EndGatewayOperationBatch(const char * label) override {log.push_back(std::string("end ") + (label ? label : "-"));}
   virtual tessel::status_t SendMessageToGateway(const tessel::MessageRef &, vexa::IUpdateGatewaySubscriber *) override {return tessel::B_ERROR;}
   virtual void GatewayShutdown() override {}
   virtual bool IsConnected() const override {return true;}
   virtual tessel::status_t AddAutomationSubscription(const tessel::String & path, const vexa::ConstQueryFilterRef &, vexa::IAutomationSubscriber *, bool quietly) override
   {
      log.push_back(std::string("sub ") + path.Cstr() + (quietly ? " quietly" : ""));
      return subscribeResult;
   }
   virtual tessel::status_t RemoveAutomationSubscription(const tessel::String &, const vexa::ConstQueryFilterRef &, vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t RemoveAllAutomationSubscriptions(vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t RequestAutomationNodeValues(const tessel::String &, const vexa::ConstQueryFilterRef &) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t RequestAutomationNodeSubtrees(const tessel::Queue<tessel::String> &, const tessel::Queue<vexa::ConstQueryFilterRef> &, const tessel::String &, tessel::uint32, vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t CancelAutomationNodeSubtreesRequest(const tessel::String &, vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t UploadAutomationNodeValues(const tessel::String &, const tessel::MessageRef &) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t UploadAutomationNodeValue(const tessel::String & path, const tessel::MessageRef & optValue, vexa::IAutomationSubscriber *, tessel::uint32, const char *, const char *) override
   {
      log.push_back(std::string("upload ") + path.Cstr());
      uploads.push_back(optValue);
      return uploadResult;
   }
   virtual tessel::status_t UpdateLastInsertedNodes(const tessel::MessageRef &) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t MoveIndexEntry(const tessel::String &, const char *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t PingServer(const tessel::String &, bool, vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::status_t SetSubscriberStatusSubscriptionString(const tessel::String &, vexa::IAutomationSubscriber *) override {return tessel::B_NO_ERROR;}
   virtual tessel::uint32 GetUpdateBatchAutomationAddsCounter() const override {return 0;}
   virtual void RegisterSubscriber(vexa::IAutomationSubscriber * s) override {registered.insert(s);}
   virtual bool IsRegisteredSubscriber(const vexa::IAutomationSubscriber * s) const override {return registered.count(const_cast<vexa::IAutomationSubscriber *>(s)) > 0;}
   virtual void UnregisterSubscriber(vexa::IAutomationSubscriber * s) override {registered.erase(s);}

   std::vector<std::string> Take() {std::vector<std::string> r; r.swap(log); return r;}

   tessel::status_t subscribeResult;
   tessel::status_t uploadResult;
   std::vector<std::string> log;
   std::vector<tessel::MessageRef> uploads;
   std::set<vexa::IAutomationSubscriber *> registered;
};

inline tessel::MessageRef SpaceNodeArchive(float x, float y, tessel::int32 type, tessel::int16 output, float attenuation = 0.0f, tessel::int16 category = vexa::VEXA_SPACE_NODE_DEFAULT_CATEGORY)
{
   vexa::VexaSpaceNode n;
   n.SetPosition(tessel::Point(x, y));
   n.SetNodeType(type);
   n.SetOutput(output);
   n.SetAttenuation(attenuation);
   n.SetOutputCategory(category);
   return vexa::GetDBObjectArchive(n);
}

inline tessel::MessageRef SpaceLinkArchive(tessel::int32 target, float weight)
{
   vexa::VexaSpaceLink l;
   l.SetTargetSpeaker(target);
   l.SetWeight(weight);
   return vexa::GetDBObjectArchive(l);
}

inline tessel::MessageRef TrisetArchive(tessel::int32 a, tessel::int32 b, tessel::int32 c, const char * name = "")
{
   vexa::VexaTriset t;
   t.SetNodeID(0, a);
   t.SetNodeID(1, b);
   t.SetNodeID(2, c);
   t.SetName(name);
   return vexa::GetDBObjectArchive(t);
}

// Paths of map entries.
inline tessel::String NodePath(tessel::int32 node, tessel::uint32 map = 7) {return tessel::String("default/maps/%1/nodes/%2").Arg(map).Arg(node);}
inline tessel::String LinkPath(tessel::int32 node, tessel::int32 link, tessel::uint32 map = 7) {return tessel::String("default/maps/%1/nodes/%2/%3").Arg(map).Arg(node).Arg(link);}
inline tessel::String SetPath(tessel::int32 set, tessel::uint32 map = 7) {return tessel::String("default/maps/%1/sets/%2").Arg(map).Arg(set);}

// The reference map (outputs in brackets):
//
//   7 Derived (0,2) [4], linked to 3 with weight 0.5
//   3 Speaker (0,1) [2]   4 Speaker (1,1) [3]   6 Silent (2,1)
//   1 Speaker (0,0) [0]   2 Speaker (1,0) [1]   5 Virtual (2,0), linked to 2 (weight 1) and 4 (weight 3)
//
// Trisets: 10 "Front" (1, 2, 3), 11 "Back" (2, 4, 3), 12 "Wing" (2, 5, 6), 13 unnamed (4, 6, 7).
inline void FeedReferenceMap(vexa::VoxfieldWatcher & w)
{
   w.AutomationUpdateBatchBeginning();
   w.AutomationEntryUpdated(NodePath(1), SpaceNodeArchive(0, 0, vexa::VEXA_SPACE_NODE_SPEAKER, 0));
   w.AutomationEntryUpdated(NodePath(2), SpaceNodeArchive(1, 0, vexa::VEXA_SPACE_NODE_SPEAKER, 1));
   w.AutomationEntryUpdated(NodePath(3), SpaceNodeArchive(0, 1, vexa::VEXA_SPACE_NODE_SPEAKER, 2));
   w.AutomationEntryUpdated(NodePath(4), SpaceNodeArchive(1, 1, vexa::VEXA_SPACE_NODE_SPEAKER, 3));
   w.AutomationEntryUpdated(NodePath(5), SpaceNodeArchive(2, 0, vexa::VEXA_SPACE_NODE_VIRTUAL, -1));
   w.AutomationEntryUpdated(NodePath(6), SpaceNodeArchive(2, 1, vexa::VEXA_SPACE_NODE_SILENT, -1));
   w.AutomationEntryUpdated(NodePath(7), SpaceNodeArchive(0, 2, vexa::VEXA_SPACE_NODE_DERIVED, 4));
   w.AutomationEntryUpdated(LinkPath(5, 1), SpaceLinkArchive(2, 1.0f));
   w.AutomationEntryUpdated(LinkPath(5, 2), SpaceLinkArchive(4, 3.0f));
   w.AutomationEntryUpdated(LinkPath(7, 1), SpaceLinkArchive(3, 0.5f));
   w.AutomationEntryUpdated(SetPath(10), TrisetArchive(1, 2, 3, "Front"));
   w.AutomationEntryUpdated(SetPath(11), TrisetArchive(2, 4, 3, "Back"));
   w.AutomationEntryUpdated(SetPath(12), TrisetArchive(2, 5, 6, "Wing"));
   w.AutomationEntryUpdated(SetPath(13), TrisetArchive(4, 6, 7));
   w.AutomationUpdateBatchEnding();
}

} // namespace vexa_test

#endif
