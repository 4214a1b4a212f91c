#ifndef VEXA_AUTOMATION_SERVERLINKTRANSMITTER_H
#define VEXA_AUTOMATION_SERVERLINKTRANSMITTER_H

// A window's server links as its gateways see them: the mixer link (cookie
// 0), the project-database link (1) and the host-daemon link (2), each a
// Tessel network thread that connects (and reconnects) to its server. A
// gateway sends through SendMessageToNetwork() with its cookie, which fails
// while that link is down; the owner's thread calls PollEvents(), which
// hands connection changes and received messages to each link's receiver,
// the messages of one poll as one receive batch.

#include <memory>

#include "tessel/system/MessageTransceiverThread.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/controlpoints/INetworkTransmitter.h"

namespace vexa {

class ServerLinkTransmitter : public INetworkTransmitter
{
public:
   enum {LINK_MIXER = 0, LINK_PROJECT_DATABASE, LINK_HOST_DAEMON, NUM_LINKS};

   ServerLinkTransmitter();

   // Stops every link's thread; receivers hear nothing more.
   virtual ~ServerLinkTransmitter();

   // The cookie a gateway is given for (link).
   static void * CookieFor(tessel::uint32 link) {return reinterpret_cast<void *>(static_cast<uintptr_t>(link));}

   // Starts (link)'s thread connecting to (server); after a loss it connects
   // again every (reconnectDelay) microseconds. (receiver) hears of the link.
   tessel::status_t StartLink(tessel::uint32 link, const tessel::IPAddressAndPort & server, INetworkReceiver * receiver, tessel::uint64 reconnectDelay = 250000);

   // Drops (link)'s connection now; it is made again after the delay.
   tessel::status_t DropConnection(tessel::uint32 link);

   // Stops (link)'s thread; its receiver hears of the disconnection when it was up.
   void StopLink(tessel::uint32 link);

   // Passes on what the links' threads reported; call it on the owner's
   // thread, for instance when a wake-up socket becomes readable.
   void PollEvents();

   // Readable when a link has something for PollEvents(); null when not started.
   tessel::ConstSocketRef GetWakeupSocket(tessel::uint32 link);

   bool IsLinkConnected(tessel::uint32 link) const {return (link < NUM_LINKS)&&(_links[link]._connected);}

   // The title of the oldest titled batch not yet applied by the server.
   const tessel::String & GetCurrentBatchName() const {return _currentBatchName;}

   // INetworkTransmitter
   virtual tessel::status_t SendMessageToNetwork(const tessel::MessageRef & msg, void * cookie) override;
   virtual bool IsOutputQueueEmpty(void *) const override {return true;}
   virtual void CurrentBatchNameChanged(const tessel::String & name) override {_currentBatchName = name;}
   virtual tessel::String GenerateUndoKeyForSet(tessel::uint32, const IControlPointAddressSet *, const IControlPointValueSet *, const IControlPointAddressSet *, const tessel::String &) override {return tessel::String();}

private:
   struct Link
   {
      Link() : _receiver(nullptr), _connected(false), _reconnectDelay(0) {/* empty */}

      std::unique_ptr<tessel::MessageTransceiverThread> _thread;
      INetworkReceiver * _receiver;
      tessel::IPAddressAndPort _server;
      bool _connected;
      tessel::uint64 _reconnectDelay;
   };

   static int32_t LinkOf(void * cookie);

   Link _links[NUM_LINKS];
   tessel::String _currentBatchName;
};

} // namespace vexa

#endif
