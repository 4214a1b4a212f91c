#include "vexa/automation/ServerLinkTransmitter.h"

namespace vexa {

using namespace tessel;

ServerLinkTransmitter :: ServerLinkTransmitter()
{
   // empty
}

ServerLinkTransmitter :: ~ServerLinkTransmitter()
{
   for (uint32 i = 0; i < NUM_LINKS; i++)
   {
      _links[i]._receiver = nullptr;   // nobody is told anything while we go away
      StopLink(i);
   }
}

int32_t ServerLinkTransmitter :: LinkOf(void * cookie)
{
   const uintptr_t v = reinterpret_cast<uintptr_t>(cookie);
   return (v < NUM_LINKS) ? static_cast<int32_t>(v) : -1;
}

status_t ServerLinkTransmitter :: StartLink(uint32 link, const IPAddressAndPort & server, INetworkReceiver * receiver, uint64 reconnectDelay)
{
   if (link >= NUM_LINKS) return B_BAD_ARGUMENT;
   StopLink(link);

   Link & l = _links[link];
   l._thread.reset(new (std::nothrow) MessageTransceiverThread);
   if (l._thread.get() == nullptr) return B_OUT_OF_MEMORY;
   l._receiver       = receiver;
   l._server         = server;
   l._reconnectDelay = reconnectDelay;

   status_t ret;
   if ((ret = l._thread.get()->AddNewConnectSession(server, AbstractReflectSessionRef(), reconnectDelay)).IsError()) {l._thread.reset(); return ret;}
   if ((ret = l._thread.get()->StartInternalThread()).IsError()) {l._thread.reset(); return ret;}
   return B_NO_ERROR;
}

status_t ServerLinkTransmitter :: DropConnection(uint32 link)
{
   if ((link >= NUM_LINKS)||(_links[link]._thread.get() == nullptr)) return B_BAD_ARGUMENT;
   Link & l = _links[link];
   status_t ret;
   if ((ret = l._thread.get()->RemoveSessions()).IsError()) return ret;
   return l._thread.get()->AddNewConnectSession(l._server, AbstractReflectSessionRef(), l._reconnectDelay);
}

void ServerLinkTransmitter :: StopLink(uint32 link)
{
   if (link >= NUM_LINKS) return;
   Link & l = _links[link];
   if (l._thread.get())
   {
      l._thread.get()->ShutdownInternalThread();
      l._thread.reset();
   }
   if (l._connected)
   {
      l._connected = false;
      if (l._receiver) l._receiver->DisconnectedFromNetwork(CookieFor(link));
   }
}

ConstSocketRef ServerLinkTransmitter :: GetWakeupSocket(uint32 link)
{
   return ((link < NUM_LINKS)&&(_links[link]._thread.get())) ? _links[link]._thread.get()->GetOwnerWakeupSocket() : ConstSocketRef();
}

void ServerLinkTransmitter :: PollEvents()
{
   for (uint32 i = 0; i < NUM_LINKS; i++)
   {
      Link & l = _links[i];
      void * cookie = CookieFor(i);
      bool inBatch = false;
      uint32 code;
      MessageRef msg;
      while((l._thread.get())&&(l._thread.get()->GetNextEventFromInternalThread(code, &msg).IsOK()))
      {
         if (l._receiver == nullptr) continue;
         if ((code == MTT_EVENT_MESSAGE_RECEIVED)&&(msg.GetObjectPointer()))
         {
            if (inBatch == false) {inBatch = true; l._receiver->BeginNetworkReceiveBatch(cookie);}
            (void) l._receiver->MessageReceivedFromNetwork(msg, cookie);
            continue;
         }
         if (inBatch) {inBatch = false; l._receiver->EndNetworkReceiveBatch(cookie);}
         if ((code == MTT_EVENT_SESSION_CONNECTED)&&(l._connected == false))
         {
            l._connected = true;
            l._receiver->ConnectedToNetwork(cookie);
         }
         else if (((code == MTT_EVENT_SESSION_DISCONNECTED)||(code == MTT_EVENT_SESSION_DETACHED))&&(l._connected))
         {
            l._connected = false;
            l._receiver->DisconnectedFromNetwork(cookie);
         }
      }
      if ((inBatch)&&(l._receiver)) l._receiver->EndNetworkReceiveBatch(cookie);
   }
}

status_t ServerLinkTransmitter :: SendMessageToNetwork(const MessageRef & msg, void * cookie)
{
   const int32_t link = LinkOf(cookie);
   if ((link < 0)||(_links[link]._connected == false)||(_links[link]._thread.get() == nullptr)) return B_ERROR;
   return _links[link]._thread.get()->SendMessageToSessions(msg);
}

} // namespace vexa
