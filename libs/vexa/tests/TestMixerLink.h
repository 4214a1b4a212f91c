#ifndef VEXA_TESTS_TESTMIXERLINK_H
#define VEXA_TESTS_TESTMIXERLINK_H

// Both ends of a client's link to the subscription server, in one thread:
// a stand-in server that speaks the mixer messages (vxt… in, vxr… out) over a
// real loopback TCP connection, and a client link that is the network
// gateway's transmitter and feeds what arrives to the gateway's receiver side.
// The server keeps one value per address, answers subscriptions with the
// current values, echoes sets to the subscribed addresses and answers requests.

#include <poll.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/controlpoints/INetworkTransmitter.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MixerMessageCodes.h"
#include "vexa/util/ControlPointSetAlgebra.h"
#include "ControlPointSetTestUtils.h"

namespace vexa_test {

inline tessel::DataIORef SocketIO(const tessel::ConstSocketRef & s) {return tessel::DataIORef(new tessel::TCPSocketDataIO(s, false));}

// Waits until a socket of (fds) is readable, at most (ms) milliseconds.
inline void WaitReadable(std::vector<int> fds, int ms)
{
   std::vector<pollfd> p;
   for (int fd : fds) if (fd >= 0) p.push_back({fd, POLLIN, 0});
   (void) poll(p.data(), p.size(), ms);
}

class TestMixerServer : public tessel::AbstractGatewayMessageReceiver
{
public:
   TestMixerServer() {_listener = tessel::CreateAcceptingSocket(0, 5, &_port, tessel::loopbackAddressIPv4);}

   tessel::uint16 GetPort() const {return _port;}
   bool IsListening() const {return static_cast<bool>(_listener);}

   // Takes the client's connection (the client has connected already).
   bool Accept()
   {
      _socket = tessel::Accept(_listener);
      if (!_socket) return false;
      _gateway.SetDataIO(SocketIO(_socket));
      return true;
   }

   void Close() {_gateway.Shutdown(); _socket.Reset();}
   int GetFD() const {return tessel::GetFileDescriptorOf(_socket);}

   // Reads and answers whatever has arrived.
   bool Pump()
   {
      if (!_socket) return true;
      const bool ok = (_gateway.DoInput(*this) >= 0);
      while((_gateway.HasBytesToOutput())&&(_gateway.DoOutput() > 0)) {/* write it all */}
      return ok;
   }

   std::vector<tessel::MessageRef> received;                 // every command, in order
   std::map<std::vector<tessel::int16>, vexa::ControlPointValue> values;
   std::set<std::vector<tessel::int16>> subscribed;

   std::vector<tessel::MessageRef> ReceivedOf(tessel::uint32 what) const
   {
      std::vector<tessel::MessageRef> ret;
      for (const tessel::MessageRef & m : received) if (m->what == what) ret.push_back(m);
      return ret;
   }

   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void *) override
   {
      received.push_back(msg);
      const vexa::ControlPointAddressSetRef a = vexa::GetAddressSet(*msg, 0, nullptr);
      switch(msg->what)
      {
         case vexa::VXT_ADD_SUBSCRIPTION:
            if (a.GetObjectPointer()) {for (const vexa::ControlPointAddress & x : WalkAddresses(*a)) subscribed.insert(Key(x)); Reply(WalkAddresses(*a));}
         break;
         case vexa::VXT_REMOVE_SUBSCRIPTION:
            if (a.GetObjectPointer()) for (const vexa::ControlPointAddress & x : WalkAddresses(*a)) subscribed.erase(Key(x));
         break;
         case vexa::VXT_REMOVE_ALL_SUBSCRIPTIONS: subscribed.clear(); break;
         case vexa::VXT_SET_VALUES:
         {
            const vexa::ControlPointValueSetRef v = vexa::GetValueSet(*msg, 0, nullptr);
            if ((a.GetObjectPointer() == nullptr)||(v.GetObjectPointer() == nullptr)) break;
            const std::vector<vexa::ControlPointAddress> addrs = WalkAddresses(*a);
            const std::vector<vexa::ControlPointValue> vals = WalkValues(*v, static_cast<tessel::uint32>(addrs.size()));
            std::vector<vexa::ControlPointAddress> echo;
            for (size_t i = 0; i < vals.size(); i++)
            {
               values[Key(addrs[i])] = vals[i];
               if (subscribed.count(Key(addrs[i]))) echo.push_back(addrs[i]);
            }
            if (!echo.empty()) Reply(echo);
         }
         break;
         case vexa::VXT_REQUEST_VALUES:
         {
            tessel::String k;
            if ((a.GetObjectPointer() == nullptr)||(msg->FindString(vexa::VX_FIELD_KEY, 0, k).IsError())) break;
            tessel::MessageRef r = ValuesMessage(vexa::VXR_REQUEST_RESULTS, WalkAddresses(*a));
            (void) r->AddString(vexa::VX_FIELD_KEY, k);
            (void) _gateway.AddOutgoingMessage(r);
         }
         break;
         case vexa::VXT_TRIGGER_EVENT:
         {
            tessel::String name;
            if (msg->FindString(vexa::VX_FIELD_EVENT_NAME, 0, name).IsError()) break;
            tessel::MessageRef r = tessel::GetMessageFromPool(vexa::VXR_EVENTS_OCCURRED);
            (void) r->AddString(vexa::VX_FIELD_EVENT_NAME, name);
            (void) _gateway.AddOutgoingMessage(r);
         }
         break;
         default: break;
      }
   }

   // A value update of (addrs) with the server's values (int32 0 when none is known).
   tessel::MessageRef ValuesMessage(tessel::uint32 what, const std::vector<vexa::ControlPointAddress> & addrs)
   {
      vexa::ListAddressSet la;
      vexa::ListValueSet lv;
      for (const vexa::ControlPointAddress & x : addrs)
      {
         (void) la.GetAddresses().AddTail(x);
         auto it = values.find(Key(x));
         (void) lv.GetValues().AddTail((it == values.end()) ? Int(0) : it->second);
      }
      return vexa::MakeSetsCommand(what, &la, &lv, 0);
   }

   void Reply(const std::vector<vexa::ControlPointAddress> & addrs) {(void) _gateway.AddOutgoingMessage(ValuesMessage(vexa::VXR_VALUES_UPDATED, addrs));}

   static std::vector<tessel::int16> Key(const vexa::ControlPointAddress & a) {return std::vector<tessel::int16>(a.GetTokens(), a.GetTokens() + 8);}

private:
   tessel::uint16 _port = 0;
   tessel::ConstSocketRef _listener;
   tessel::ConstSocketRef _socket;
   tessel::MessageIOGateway _gateway;
};

// The client end: a transmitter for a network gateway, over a TCP socket.
class TestClientLink : public vexa::INetworkTransmitter, public tessel::AbstractGatewayMessageReceiver
{
public:
   TestClientLink() {/* empty */}

   // The gateway side that receives; set before Connect().
   void SetReceiver(vexa::INetworkReceiver * r) {_receiver = r;}

   bool Connect(tessel::uint16 port)
   {
      _socket = tessel::Connect(tessel::IPAddressAndPort(tessel::loopbackAddressIPv4, port), nullptr, nullptr, true, 5000000);
      if (!_socket) return false;
      _gateway.Reset();
      _gateway.SetDataIO(SocketIO(_socket));
      return true;
   }

   void Connected() {_receiver->ConnectedToNetwork(this);}

   void Close()
   {
      _gateway.Shutdown();
      _socket.Reset();
      _receiver->DisconnectedFromNetwork(this);
   }

   int GetFD() const {return tessel::GetFileDescriptorOf(_socket);}

   // Reads what arrived and hands it to the gateway as one received batch.
   // False once the server has closed the connection.
   bool Pump()
   {
      if (!_socket) return false;
      _receiver->BeginNetworkReceiveBatch(this);
      const tessel::int32 n = _gateway.DoInput(*this);
      _receiver->EndNetworkReceiveBatch(this);
      return n >= 0;
   }

   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void *) override {(void) _receiver->MessageReceivedFromNetwork(msg, this);}

   // INetworkTransmitter
   virtual tessel::status_t SendMessageToNetwork(const tessel::MessageRef & msg, void *) override
   {
      if ((!_socket)||(failSends)) return tessel::B_ERROR;
      sent.push_back(msg);
      if (_gateway.AddOutgoingMessage(msg).IsError()) return tessel::B_ERROR;
      while((_gateway.HasBytesToOutput())&&(_gateway.DoOutput() > 0)) {/* write it all */}
      return tessel::B_NO_ERROR;
   }
   virtual bool IsOutputQueueEmpty(void *) const override {return !_gateway.HasBytesToOutput();}
   virtual void NetworkDataPending(void *) override {dataPendingCalls++;}
   virtual tessel::String GenerateUndoKeyForSet(tessel::uint32, const vexa::IControlPointAddressSet *, const vexa::IControlPointValueSet *, const vexa::IControlPointAddressSet *, const tessel::String & batchName) override {return batchName;}

   std::vector<tessel::MessageRef> sent;
   int dataPendingCalls = 0;
   bool failSends = false;

private:
   vexa::INetworkReceiver * _receiver = nullptr;
   tessel::ConstSocketRef _socket;
   tessel::MessageIOGateway _gateway;
};

// Pumps both ends until (done) holds, for at most five seconds.
inline bool PumpUntil(TestMixerServer & server, TestClientLink & client, const std::function<bool()> & done)
{
   const tessel::uint64 until = tessel::GetRunTime64() + 5000000;
   while(!done())
   {
      if (tessel::GetRunTime64() > until) return false;
      WaitReadable({server.GetFD(), client.GetFD()}, 20);
      (void) server.Pump();
      (void) client.Pump();
   }
   return true;
}

} // namespace vexa_test

#endif
