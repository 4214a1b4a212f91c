#include <cstdio>
#include <unistd.h>

#include "tessel/dataio/StdinDataIO.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/StdinSession.h"

namespace vexa {

using namespace tessel;

StdinSession :: StdinSession(ITextCommandReceiver & receiver, bool endServerWhenStdinCloses)
   : _receiver(receiver)
   , _endServerWhenStdinCloses(endServerWhenStdinCloses)
{
   // empty
}

ConstSocketRef StdinSession :: CreateDefaultSocket() {return GetConstSocketRefFromPool(STDIN_FILENO, false);}

DataIORef StdinSession :: CreateDataIO(const ConstSocketRef & /*socket*/)
{
   StdinDataIO * dio = new (std::nothrow) StdinDataIO(false, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;
   return DataIORef(dio);
}

AbstractMessageIOGatewayRef StdinSession :: CreateGateway()
{
   PlainTextMessageIOGateway * gw = new (std::nothrow) PlainTextMessageIOGateway;
   if (gw == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractMessageIOGatewayRef(gw);
}

bool StdinSession :: IsReallyStdin() const
{
   const AbstractMessageIOGatewayRef & gw = GetGateway();
   return (gw)&&(dynamic_cast<const StdinDataIO *>(gw->GetDataIO().GetObjectPointer()) != nullptr);
}

bool StdinSession :: IsReadyForInput() const {return (AbstractReflectSession::IsReadyForInput())&&(_receiver.IsReadyForTextCommands());}

bool StdinSession :: IsTrustedOrigin(const Message & /*msg*/) const {return IsReallyStdin();}

void StdinSession :: CloseRequested()
{
   printf("Closing command session...\n");
   fflush(stdout);
   EndSession();
}

void StdinSession :: MessageReceivedFromGateway(const MessageRef & msg, void * /*userData*/)
{
   if ((!msg)||(msg->what != SRS_COMMAND_TEXT_LINES)) return;

   TextCommandOriginScope origin(_receiver, IsTrustedOrigin(*msg));
   const String * line;
   for (uint32 i=0; msg->FindString(PR_NAME_TEXT_LINE, i, &line).IsOK(); i++)
   {
      // Each ";" ends a command
      const String text = line->Trim();
      int32 from = 0;
      while (true)
      {
         const int32 semi = text.IndexOf(';', static_cast<uint32>(from));
         HandleCommand(text.Substring(static_cast<uint32>(from), (semi < 0) ? text.Length() : static_cast<uint32>(semi)).Trim());
         if (semi < 0) break;
         from = semi+1;
      }
   }
}

void StdinSession :: HandleCommand(const String & command)
{
   if ((command == "quit")||(command == "exit"))
   {
      if (IsReallyStdin())
      {
         printf("To close a stdin session, press Control-D.\n");
         fflush(stdout);
      }
      else CloseRequested();
      return;
   }
   if ((!_receiver.TextCommandReceived(command))&&(command.HasChars()))
   {
      printf("StdinSession:  Could not parse stdin command string [%s] (cmdLen=%u)\n", command.Cstr(), command.Length());
      fflush(stdout);
   }
}

bool StdinSession :: ClientConnectionClosed()
{
   const bool reallyStdin = IsReallyStdin();
   if (_endServerWhenStdinCloses)
   {
      if (reallyStdin) LogTime(TESSEL_LOG_DEBUG, "StdinSession:  stdin was closed -- this process will end shortly!\n");
      EndServer();
   }
   else if (reallyStdin) LogTime(TESSEL_LOG_DEBUG, "StdinSession:  stdin was closed, but this process will continue running anyway.\n");
   return true;
}

} // namespace vexa
