#ifndef VEXA_TESTS_AUTOMATIONTESTSUPPORT_H
#define VEXA_TESTS_AUTOMATIONTESTSUPPORT_H

// Shared pieces of the automation gateway tests: a subscriber that writes
// every callback it receives into a list of short texts, and a transmitter
// that keeps every message a network gateway sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/controlpoints/INetworkTransmitter.h"

namespace vexa_test {

// "B" and "E" for the bracket, "U path v" (v the int32 "v" of the message,
// "-" for a removal), "R tag", "P tag", "C" connection change, "S" shutdown,
// "ic path", "ii path pos name", "ir path pos name", "st name", "M".
class RecordingSubscriber : public vexa::IAutomationSubscriber
{
public:
   explicit RecordingSubscriber(vexa::IAutomationUpdateGateway * g = nullptr) : vexa::IAutomationSubscriber(g) {/* empty */}

   std::vector<std::string> log;

   virtual void AutomationUpdateBatchBeginning() override {log.push_back("B");}
   virtual void AutomationUpdateBatchEnding() override {log.push_back("E");}
   virtual void AutomationEntryUpdated(const tessel::String & path, const tessel::MessageRef & msg) override
   {
      tessel::int32 v = 0;
      log.push_back(std::string("U ") + path.Cstr() + " " + (msg.GetObjectPointer() ? ((msg.GetObjectPointer()->FindInt32("v", 0, v).IsOK()) ? std::to_string(v) : std::string("?")) : std::string("-")));
   }
   virtual void AutomationNodesRequestReturned(const tessel::String & tag, const tessel::MessageRef &) override {log.push_back(std::string("R ") + tag.Cstr());}
   virtual void ServerPonged(const tessel::String & tag) override {log.push_back(std::string("P ") + tag.Cstr());}
   virtual void AutomationGatewayConnectionStateChanged() override {log.push_back("C");}
   virtual void AutomationGatewayShuttingDown() override {log.push_back("S"); vexa::IAutomationSubscriber::AutomationGatewayShuttingDown();}
   virtual void NodeIndexCleared(const tessel::String & path) override {log.push_back(std::string("ic ") + path.Cstr());}
   virtual void NodeIndexEntryInserted(const tessel::String & path, tessel::uint32 pos, const tessel::String & name) override {log.push_back(std::string("ii ") + path.Cstr() + " " + std::to_string(pos) + " " + name.Cstr());}
   virtual void NodeIndexEntryRemoved(const tessel::String & path, tessel::uint32 pos, const tessel::String & name) override {log.push_back(std::string("ir ") + path.Cstr() + " " + std::to_string(pos) + " " + name.Cstr());}
   virtual void StatusUpdateReceived(const tessel::MessageRef & msg) override {tessel::String n; (void) msg.GetObjectPointer()->FindString("mlname", 0, n); log.push_back(std::string("st ") + n.Cstr());}
   virtual tessel::status_t MiscMessageReceivedFromGateway(const tessel::MessageRef &) override {log.push_back("M"); return tessel::B_NO_ERROR;}

   std::vector<std::string> Take() {std::vector<std::string> r; r.swap(log); return r;}
};

class RecordingTransmitter : public vexa::INetworkTransmitter
{
public:
   std::vector<tessel::MessageRef> sent;
   std::vector<std::string> batchNames;
   bool up = true;

   virtual tessel::status_t SendMessageToNetwork(const tessel::MessageRef & msg, void *) override
   {
      if (!up) return tessel::B_ERROR;
      sent.push_back(msg);
      return tessel::B_NO_ERROR;
   }
   virtual bool IsOutputQueueEmpty(void *) const override {return true;}
   virtual void CurrentBatchNameChanged(const tessel::String & name) override {batchNames.push_back(name.Cstr());}
   virtual tessel::String GenerateUndoKeyForSet(tessel::uint32, const vexa::IControlPointAddressSet *, const vexa::IControlPointValueSet *, const vexa::IControlPointAddressSet *, const tessel::String &) override {return tessel::String();}

   std::vector<tessel::MessageRef> Take() {std::vector<tessel::MessageRef> r; r.swap(sent); return r;}
};

// A payload holding the int32 "v".
inline tessel::MessageRef Val(tessel::int32 v)
{
   tessel::MessageRef m = tessel::GetMessageFromPool(0x76616c75);
   (void) m.GetObjectPointer()->AddInt32("v", v);
   return m;
}

// The what-code of a message as its four characters.
inline std::string Code(const tessel::MessageRef & m)
{
   std::string s;
   for (int i = 3; i >= 0; i--) s += static_cast<char>((m.GetObjectPointer()->what >> (8 * i)) & 0xFF);
   return s;
}

inline std::vector<std::string> Codes(const std::vector<tessel::MessageRef> & ms)
{
   std::vector<std::string> r;
   for (const tessel::MessageRef & m : ms) r.push_back(Code(m));
   return r;
}

inline std::string StringField(const tessel::MessageRef & m, const char * name, tessel::uint32 idx = 0)
{
   tessel::String s;
   return (m.GetObjectPointer()->FindString(name, idx, s).IsOK()) ? std::string(s.Cstr()) : std::string("<none>");
}

} // namespace vexa_test

#endif
