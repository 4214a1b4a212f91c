#ifndef VEXA_TESTS_REPDBTESTPEER_H
#define VEXA_TESTS_REPDBTESTPEER_H

// A replicated-database peer for tests, whose databases are string-to-string
// tables, and a cluster of such peers on one in-process hub.

#include <memory>
#include <string>
#include <vector>

#include "RepDBTestTransport.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/repdb/RepDBPeer.h"

namespace vexa_test {

using namespace tessel;
using namespace vexa;

// The checksum is a base value plus the sum of the hashes of "key=value".
// A do or undo message is {"key", optional "value"}: set, or delete without
// "value". A complete copy holds one string field per key.
class TestPeer : public RepDBPeer
{
public:
   TestPeer(IDBNetworkInterface & t, bool participating = true, uint32 maxLogBytes = 32768) : RepDBPeer("ktestd", t, participating), _resetChecksum(1234), _statusChanges(0), _maxLogBytes(maxLogBytes) {/* empty */}

   virtual status_t AboutToAttachToSystem() override {return PutDatabase("", _maxLogBytes, REPDB_ENCODING_PLAIN);}
   virtual uint32 CalculateChecksum(const String & db) const override
   {
      uint32 sum = _resetChecksum;
      if (const Hashtable<String, String> * c = _content.Get(db)) for (auto i = c->GetIterator(); i.HasData(); i++) sum += Hash(i.GetKey(), i.GetValue());
      return sum;
   }
   virtual void PrintDatabase(const String &, const String &) const override {}
   virtual void ResetLocalDatabase(const String & db, uint32 & retChecksum) override {(void) _content.Remove(db); retChecksum = _resetChecksum;}
   static uint32 Hash(const String & k, const String & v) {const String kv = k + "=" + v; return CalculateHashCode(kv.Cstr(), kv.Length());}

   status_t Apply(const String & db, uint32 & checksum, const Message & m)
   {
      String key, value;
      if (m.FindString("key", 0, key).IsError()) return B_BAD_DATA;
      Hashtable<String, String> * c = _content.GetOrPut(db);
      if (const String * old = c->Get(key)) {checksum -= Hash(key, *old); (void) c->Remove(key);}
      if (m.FindString("value", 0, value).IsOK()) {(void) c->Put(key, value); checksum += Hash(key, value);}
      return B_NO_ERROR;
   }

   virtual status_t UpdateSeniorDatabase(const String & db, uint32 & checksum, const MessageRef & request, MessageRef & retDo, MessageRef & retUndo, uint32, const String &, uint32, String & label) override
   {
      String key;
      if (request->FindString("key", 0, key).IsError()) return B_BAD_DATA;
      const Hashtable<String, String> * c = _content.Get(db);
      const String * old = c ? c->Get(key) : nullptr;
      *retDo = *request;
      retDo->RemoveName("fail");
      retDo->RemoveName("noundo");
      (void) retUndo->AddString("key", key);
      if (old) (void) retUndo->AddString("value", *old);
      if (Apply(db, checksum, *retDo).IsError()) return B_BAD_DATA;
      if (request->GetNumValuesInName("noundo") > 0) retUndo.Reset();
      if (request->GetNumValuesInName("relabel") > 0) label = "Relabelled";
      if (request->GetNumValuesInName("fail") > 0) return B_ERROR;   // after changing the content
      return B_NO_ERROR;
   }
   virtual status_t UpdateJuniorDatabase(const String & db, uint32 & checksum, const ConstMessageRef & m, uint32, const String &, uint32) override
   {
      _juniorUpdates++;
      String key;
      if ((_failKey.HasChars()) && (m->FindString("key", 0, key).IsOK()) && (key == _failKey)) return B_ERROR;   // refused before any change
      return Apply(db, checksum, *m);
   }
   virtual status_t SetLocalDatabaseFromMessage(const String & db, uint32 & retChecksum, const MessageRef & dbMessage, bool logDifferences) override
   {
      if (_refuseCopies) return B_ERROR;
      if (logDifferences) {_loggedDifferences++; DefaultLogDiffs(db, *dbMessage, 10);}
      Hashtable<String, String> fresh;
      retChecksum = _resetChecksum;
      for (MessageFieldNameIterator i(*dbMessage, B_STRING_TYPE); i.HasData(); i++)
      {
         String v;
         (void) dbMessage->FindString(i.GetFieldName(), 0, v);
         (void) fresh.Put(i.GetFieldName(), v);
         retChecksum += Hash(i.GetFieldName(), v);
      }
      (void) _content.Put(db, fresh);
      if (_skewCopies) retChecksum++;
      _copiesInstalled++;
      return B_NO_ERROR;
   }
   virtual status_t SaveLocalDatabaseToMessage(const String & db, MessageRef & retMessage) const override
   {
      if (const Hashtable<String, String> * c = _content.Get(db)) for (auto i = c->GetIterator(); i.HasData(); i++) if (retMessage->AddString(i.GetKey(), i.GetValue()).IsError()) return B_OUT_OF_MEMORY;
      return B_NO_ERROR;
   }
   virtual void LabelledUndoMessageUpdated(const String &, uint64 id, const String & label, const ConstByteBufferRef & undo) override
   {
      _labelled.push_back(std::string(label.Cstr()) + "#" + std::to_string(id) + (undo ? "+" : "-"));
   }
   virtual void MySeniorPeerStatusChanged() override {_statusChanges++;}
   virtual void SeniorUpdateCompleteNotificationReceived(const String &, uint32 tag) override {_notices.push_back("senior#" + std::to_string(tag));}
   virtual void JuniorUpdatesCompleteNotificationReceived(const String &, uint32 tag) override {_notices.push_back("juniors#" + std::to_string(tag)); _acknowledged.push_back(tag);}

   const String * Value(const char * key, const String & db = String()) const
   {
      const Hashtable<String, String> * c = _content.Get(db);
      return c ? c->Get(key) : nullptr;
   }

   Hashtable<String, Hashtable<String, String> > _content;
   uint32 _resetChecksum;
   uint32 _statusChanges;
   uint32 _maxLogBytes;
   uint32 _juniorUpdates = 0;
   uint32 _copiesInstalled = 0;
   uint32 _loggedDifferences = 0;
   bool _refuseCopies = false;
   String _failKey;   // do and undo messages for this key are refused
   bool _skewCopies = false;
   std::vector<std::string> _notices;
   std::vector<std::string> _labelled;
   std::vector<uint32> _acknowledged;
};

// The default database of (p) as "k=v," pairs in insertion order.
inline std::string ContentText(const TestPeer & p)
{
   std::string ret;
   if (const Hashtable<String, String> * h = p._content.Get("")) for (auto i = h->GetIterator(); i.HasData(); i++) ret += std::string(i.GetKey().Cstr()) + "=" + i.GetValue().Cstr() + ",";
   return ret;
}

inline MessageRef SetRequest(const char * key, const char * value, const char * extra = nullptr)
{
   MessageRef m = GetMessageFromPool(1);
   (void) m->AddString("key", key);
   if (value) (void) m->AddString("value", value);
   if (extra) (void) m->AddBool(extra, true);
   return m;
}

// A few peers on one hub, each with its own transport; created in the
// order given, so that each captures its own serial number.
struct Cluster
{
   explicit Cluster(const std::vector<uint32> & ids, bool attach = true, uint32 maxLogBytes = 32768) : _maxLogBytes(maxLogBytes)
   {
      for (uint32 id : ids)
      {
         const String name = String("mod%1").Arg(id);
         transports.emplace_back(new RepDBTestTransport(hub, id, name, String("host%1").Arg(id)));
         hub.Add(transports.back().get());
         peers.emplace_back(MakePeer(*transports.back(), id));
      }
      hub.AnnounceAll();
      if (attach) {for (auto & p : peers) {EXPECT_TRUE(p->AttachToSystemCompleted().IsOK());}}
   }

   TestPeer * MakePeer(RepDBTestTransport & t, uint32 id)
   {
      SetTestIdentity(id, t._moduleName.Cstr());
      TestPeer * p = new TestPeer(t, true, _maxLogBytes);
      t._peer = p;
      EXPECT_TRUE(p->AboutToAttachToSystem().IsOK());
      return p;
   }

   // Replaces peer (index) by a freshly started process with empty databases,
   // attached and known to the others again.
   void Restart(size_t index)
   {
      RepDBTestTransport & t = *transports[index];
      if (t._connected) hub.Disconnect(t._peerID);
      t._peer = nullptr;
      peers[index].reset(MakePeer(t, t._peerID));
      hub.Reconnect(t._peerID);
      peers[index]->PeerOnlineStatusChanged(t._peerID, true, t._moduleName, 0, 0x801);
      EXPECT_TRUE(peers[index]->AttachToSystemCompleted().IsOK());
   }

   // One pass of every connected peer's pulse, then every message delivered.
   void PulseAll(uint64 now)
   {
      for (size_t i = 0; i < peers.size(); i++) if (transports[i]->_connected) peers[i]->Pulse(PulseNode::PulseArgs(now, now));
      hub.Pump();
   }

   // Pulses with the clock moving in state-broadcast steps until every
   // connected peer has the senior's state and checksum, or (maxRounds) pass.
   bool Settle(uint64 & now, uint32 maxRounds = 400)
   {
      for (uint32 round = 0; round < maxRounds; round++)
      {
         now += 250000;
         PulseAll(now);
         if (Converged()) return true;
      }
      return false;
   }

   bool Converged() const
   {
      const TestPeer * senior = nullptr;
      for (size_t i = 0; i < peers.size(); i++) if ((transports[i]->_connected) && (peers[i]->IAmTheSeniorPeer())) senior = peers[i].get();
      if (senior == nullptr) return false;
      const RepDBPeer::Database & s = *senior->GetDatabase("");
      for (size_t i = 0; i < peers.size(); i++)
      {
         if (!transports[i]->_connected) continue;
         const RepDBPeer::Database & d = *peers[i]->GetDatabase("");
         if ((d._currentDatabaseState != s._currentDatabaseState) || (d._dbChecksum != s._dbChecksum) || (peers[i]->CalculateChecksum("") != s._dbChecksum)) return false;
      }
      return true;
   }

   RepDBTestHub hub;
   std::vector<std::unique_ptr<RepDBTestTransport> > transports;
   std::vector<std::unique_ptr<TestPeer> > peers;
   uint32 _maxLogBytes;
};

inline std::vector<uint32> TableOrder(const RepDBPeer & p)
{
   std::vector<uint32> ret;
   for (auto i = p.GetPeerTable().GetIterator(); i.HasData(); i++) ret.push_back(i.GetKey());
   return ret;
}

} // namespace vexa_test

#endif
