#include "tessel/system/Hexterm.h"

#include <cstdio>
#include <cstring>

#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/dataio/FileDataIO.h"
#include "tessel/dataio/RS232DataIO.h"
#include "tessel/dataio/SimulatedMulticastDataIO.h"
#include "tessel/dataio/StdinDataIO.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/dataio/ZLibDataIO.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/reflector/StorageReflectConstants.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "tessel/util/TextUtilityFunctions.h"

namespace tessel {

namespace {

const uint32 HEXTERM_READ_BYTES = 2048;

// Filled once by hextermmain() before a session starts.
struct HextermSettings
{
   bool _printChecksums = false;
   bool _useASCII = false;
   bool _compress = false;
   bool _gzipFormat = false;
   bool _plain = false;
   bool _simulatedMulticast = false;
   uint64 _postSendDelay = 0;
   bool _printReceived = true;
   bool _quietSend = false;
   uint32 _spamSize = 1024;
   int32 _spamsPerSecond = 0;
   bool _verifySpam = false;
   uint64 _prevReadTime = 0;
};

HextermSettings _settings;

void PrintChecksum(const uint8 * bytes, uint32 numBytes)
{
   const uint32 h = CalculateHextermChecksum(bytes, numBytes);
   LogTime(TESSEL_LOG_INFO, "Computed checksum is %u [%s]\n", h, HextermChecksumText(h).Cstr());
}

void ShowBlock(const uint8 * bytes, uint32 numBytes, const String & title)
{
   if (!_settings._useASCII)
   {
      if (!_settings._quietSend) LogHexBytes(TESSEL_LOG_INFO, bytes, numBytes, title.Cstr());
      if (_settings._printChecksums) PrintChecksum(bytes, numBytes);
   }
   else if (_settings._plain)
   {
      (void) fwrite(bytes, 1, numBytes, stdout);
      (void) fflush(stdout);
      if (_settings._printChecksums) PrintChecksum(bytes, numBytes);
   }
   else
   {
      const char * sep = title.HasChars() ? " " : "";
      printf("/-----------Begin %u bytes of %s%sAscii Data-----------\\\n", numBytes, title.Cstr(), sep);
      bool atLineStart = true;
      for (uint32 i = 0; i < numBytes; i++)
      {
         if (atLineStart) printf("| ");
         printf("%c", bytes[i]);
         atLineStart = (bytes[i] == 10);
      }
      if (atLineStart) printf("| ");
      printf("\n");
      if (_settings._printChecksums) PrintChecksum(bytes, numBytes);
      printf("\\-----------End %u bytes of %s%sAscii Data-------------/\n", numBytes, title.Cstr(), sep);
      (void) fflush(stdout);
   }
}

status_t SendOutputBuffer(DataIO & io, ByteBuffer & outBuf)
{
   if (outBuf.GetNumBytes() == 0) return B_NO_ERROR;
   const uint32 wrote = io.WriteFully(outBuf.GetBuffer(), outBuf.GetNumBytes());
   if (wrote < outBuf.GetNumBytes())
   {
      LogTime(TESSEL_LOG_ERROR, "Error, Write() only wrote %i of %u bytes... aborting!\n", (int) wrote, outBuf.GetNumBytes());
      return B_IO_ERROR;
   }
   io.FlushOutput();
   if (!_settings._plain) ShowBlock(outBuf.GetBuffer(), outBuf.GetNumBytes(), "Sent");
   if (_settings._postSendDelay > 0) (void) Snooze64(_settings._postSendDelay);
   outBuf.Clear(true);
   return B_NO_ERROR;
}

// Runs one session over (io) until standard input closes or the stream fails.
void DoSession(DataIORef io, bool allowRead = true)
{
   PlainTextMessageIOGateway stdinGateway;
   stdinGateway.SetDataIO(DataIORef(new StdinDataIO(false, false)));
   const int stdinFD = GetFileDescriptorOf(stdinGateway.GetDataIO()->GetReadSelectSocket());
   bool stdinOpen = true;

   ByteBufferRef spamBuf;
   if (_settings._spamsPerSecond != 0)
   {
      spamBuf = GetByteBufferFromPool(_settings._spamSize);
      if (!spamBuf) {TWARN_OUT_OF_MEMORY; return;}
   }

   if (_settings._compress)
   {
      if (_settings._gzipFormat) io.SetRef(new GZLibDataIO(io, 6));
                            else io.SetRef(new ZLibDataIO(io, 6));
   }

   uint64 nextSpamTime = ((_settings._spamsPerSecond == 0) || (_settings._spamsPerSecond == -1)) ? TIME_FOREVER : GetRunTime64();
   const int readFD  = GetFileDescriptorOf(io->GetReadSelectSocket());
   const int writeFD = GetFileDescriptorOf(io->GetWriteSelectSocket());
   const PacketDataIO * packetIO = dynamic_cast<const PacketDataIO *>(io.GetObjectPointer());

   ByteBuffer outBuf;
   uint64 readCount = 0;
   bool keepGoing = true;
   while (keepGoing)
   {
      SocketMultiplexer mux;
      if ((allowRead) && (readFD >= 0)) (void) mux.AddReadSocket(readFD);
      if ((_settings._spamsPerSecond == -1) && (writeFD >= 0)) (void) mux.AddWriteSocket(writeFD);
      if ((stdinOpen) && (stdinFD >= 0)) (void) mux.AddReadSocket(stdinFD);
      if (mux.WaitForEvents(nextSpamTime) < 0) break;

      // Spam packets
      const uint64 now = GetRunTime64();
      const bool spamNow = ((_settings._spamsPerSecond == -1) && (writeFD >= 0) && (mux.IsWriteReady(writeFD))) || (now >= nextSpamTime);
      if ((spamNow) && (spamBuf))
      {
         const uint64 when = (nextSpamTime == TIME_FOREVER) ? now : nextSpamTime;
         FillHextermSpamPacket(spamBuf->GetBuffer(), spamBuf->GetNumBytes(), when);
         const uint32 wrote = io->WriteFully(spamBuf->GetBuffer(), spamBuf->GetNumBytes());
         io->FlushOutput();
         if ((!_settings._quietSend) && (!_settings._plain)) LogTime(TESSEL_LOG_ERROR, "Sent %i/%u bytes of spam!\n", (int) wrote, spamBuf->GetNumBytes());
         if (nextSpamTime != TIME_FOREVER) nextSpamTime += (1000000 / static_cast<uint64>(_settings._spamsPerSecond));
      }

      // Bytes from the stream
      if ((allowRead) && (readFD >= 0) && (mux.IsReadReady(readFD)))
      {
         uint8 buf[HEXTERM_READ_BYTES];
         const int32 r = io->Read(buf, sizeof(buf));
         if (r > 0)
         {
            const uint64 t = GetRunTime64();
            const uint64 since = t - _settings._prevReadTime;
            const String sinceText = ((_settings._prevReadTime == 0) || (since < 1000)) ? String("<1 millisecond") : GetHumanReadableTimeIntervalString(since, 1);
            if (_settings._verifySpam) (void) SanityCheckSpamPacket(buf, r);
            readCount++;
            if (_settings._printReceived)
            {
               char title[256];
               const IPAddressAndPort * src = packetIO ? &packetIO->GetLastPacketSource() : nullptr;
               if ((src) && (src->GetIPAddress().IsValid()) && (src->GetPort() != 0)) snprintf(title, sizeof(title), "Read #%llu: Received from %s (%s since prev)", (unsigned long long) readCount, src->ToString().Cstr(), sinceText.Cstr());
                                                                                 else snprintf(title, sizeof(title), "Read #%llu: Received (%s since prev)", (unsigned long long) readCount, sinceText.Cstr());
               ShowBlock(buf, r, title);
            }
            else LogTime(TESSEL_LOG_DEBUG, "Read #%llu: Received %i/%u bytes of data (%s since prev).\n", (unsigned long long) readCount, (int) r, HEXTERM_READ_BYTES, sinceText.Cstr());
            _settings._prevReadTime = t;
         }
         else if (r < 0)
         {
            LogTime(TESSEL_LOG_ERROR, "Read() returned %i, aborting!\n", (int) r);
            break;
         }
      }

      // Lines typed on standard input
      if ((stdinOpen) && (stdinFD >= 0) && (mux.IsReadReady(stdinFD)))
      {
         QueueGatewayMessageReceiver lines;
         while (true)
         {
            const int32 r = stdinGateway.DoInput(lines);
            if (r < 0)
            {
               stdinOpen = false;
               LogTime(TESSEL_LOG_INFO, "Stdin has been closed; exiting...\n");
               keepGoing = false;
               break;
            }
            if (r == 0) break;
         }
         status_t sendRet;
         for (uint32 i = 0; (i < lines.GetMessages().GetNumItems()) && (sendRet.IsOK()); i++)
         {
            const Message & m = *lines.GetMessages()[i];
            const char * line;
            for (uint32 j = 0; (sendRet.IsOK()) && (m.FindString(PR_NAME_TEXT_LINE, j, line).IsOK()); j++)
            {
               if (line[0] == '\0') {sendRet = SendOutputBuffer(*io, outBuf); continue;}
               if (_settings._useASCII)
               {
                  const uint32 len = static_cast<uint32>(strlen(line));
                  const uint8 tail[2] = {0, 10};
                  if ((outBuf.AppendBytes(reinterpret_cast<const uint8 *>(line), len).IsError()) || (outBuf.AppendBytes(tail, 2).IsError())) sendRet = B_OUT_OF_MEMORY;
               }
               else
               {
                  const ByteBufferRef bytes = ParseHexBytes(line);
                  if ((bytes) && (outBuf.AppendBytes(bytes->GetBuffer(), bytes->GetNumBytes()).IsError())) sendRet = B_OUT_OF_MEMORY;
               }
            }
         }
         if (sendRet.IsOK()) sendRet = SendOutputBuffer(*io, outBuf);
         if (sendRet.IsError()) break;
      }
   }
   // Releasing the stream closes it (a compression layer writes its end first).
}

void DoUDPSession(const String & optHost, uint16 port, bool joinMulticastGroup, uint16 localPort)
{
   if (_settings._compress) LogTime(TESSEL_LOG_WARNING, "%s keyword has no effect when hexterm is running in UDP mode!\n", _settings._gzipFormat ? "gzip" : "zlib");
   _settings._compress = false;

   if (_settings._simulatedMulticast)
   {
      const IPAddress ip = GetHostByName(optHost.Cstr());
      if (!ip.IsValid())
      {
         LogTime(TESSEL_LOG_ERROR, "Couldn't parse multicast address [%s] for wifi-mode simulated multicast session!\n", optHost.Cstr());
         return;
      }
      const IPAddressAndPort iap(ip, port);
      DataIORef smdio(new SimulatedMulticastDataIO(iap));
      LogTime(TESSEL_LOG_INFO, "Ready to send simulated-multicast UDP packets to %s\n", iap.ToString().Cstr());
      DoSession(smdio);
      return;
   }

   ConstSocketRef ss = CreateUDPSocket();
   if (!ss)
   {
      LogTime(TESSEL_LOG_ERROR, "Error creating UDP socket!\n");
      return;
   }
   UDPSocketDataIO * udpIO = new UDPSocketDataIO(ss, false);
   DataIORef io(udpIO);

   if (optHost.HasChars())
   {
      const IPAddress ip = GetHostByName(optHost.Cstr());
      if (!ip.IsValid())
      {
         LogTime(TESSEL_LOG_ERROR, "Could not look up target hostname [%s]\n", optHost.Cstr());
         return;
      }
      if (ip.IsMulticast())
      {
         const uint16 bindPort = joinMulticastGroup ? port : 0;
         const status_t ret = BindUDPSocket(ss, bindPort, nullptr, invalidAddress, true);
         if (ret.IsError())
         {
            LogTime(TESSEL_LOG_ERROR, "Error [%s] binding multicast socket to port %u\n", ret.GetDescription(), bindPort);
            return;
         }
         LogTime(TESSEL_LOG_INFO, "Bound UDP socket to port %u\n", bindPort);
         if (joinMulticastGroup)
         {
            const status_t jret = AddSocketToMulticastGroup(ss, ip);
            if (jret.IsOK()) LogTime(TESSEL_LOG_INFO, "Added UDP socket to multicast group %s!\n", Inet_NtoA(ip).Cstr());
                        else LogTime(TESSEL_LOG_ERROR, "Error [%s] adding UDP socket to multicast group %s!\n", jret.GetDescription(), Inet_NtoA(ip).Cstr());
         }
         else LogTime(TESSEL_LOG_INFO, "Not joining to multicast group [%s] since nojoin was specified as a command line argument.\n", Inet_NtoA(ip).Cstr());
      }

      const IPAddressAndPort dest(ip, port);
      (void) udpIO->SetSendDestination(dest);
      if (localPort > 0)
      {
         const status_t ret = BindUDPSocket(ss, localPort);
         if (ret.IsOK()) LogTime(TESSEL_LOG_INFO, "Bound UDP socket to port %u\n", localPort);
                    else LogTime(TESSEL_LOG_ERROR, "Couldn't bind UDP socket to port %u [%s]!\n", localPort, ret.GetDescription());
      }
      LogTime(TESSEL_LOG_INFO, "Ready to send UDP packets to %s\n", dest.ToString().Cstr());
      DoSession(io);
   }
   else
   {
      const status_t ret = BindUDPSocket(ss, port);
      if (ret.IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "Could not bind UDP socket to port %i [%s]\n", port, ret.GetDescription());
         return;
      }
      LogTime(TESSEL_LOG_INFO, "Listening for incoming UDP packets on port %i\n", port);
      DoSession(io);
   }
}

void LogUsage(const char * argv0)
{
   const char * slash = argv0 ? strrchr(argv0, '/') : nullptr;
   LogTime(TESSEL_LOG_INFO, "%s (compiled from TESSEL v%s)\n\n", slash ? (slash + 1) : (argv0 ? argv0 : "hexterm"), SRS_SERVER_VERSION_STRING);
   LogTime(TESSEL_LOG_INFO, "Usage:  hexterm tcp=<port>               (listen for incoming TCP connections on the given port)\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm tcp=<host>:<port>        (make an outgoing TCP connection to the given host/port)\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm udp=<host>:<port>[_port] (send outgoing UDP packets to the given host/port (optionally binding to _port))\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm udp=<port>               (listen for incoming UDP packets on the given port)\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm serial=<devname>:<baud>  (send/receive via a serial device, e.g. /dev/ttyS0)\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm child=<prog_and_args>    (send/receive via a child process, e.g. 'ls -l')\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm rfile=<filename>         (read input bytes from a file)\n");
   LogTime(TESSEL_LOG_INFO, "   or:  hexterm wfile=<filename>         (write output bytes to a file)\n");
   LogTime(TESSEL_LOG_INFO, "  Additional optional args include:\n");
   LogTime(TESSEL_LOG_INFO, "                ascii                    (print and parse bytes as ASCII rather than hexadecimal)\n");
   LogTime(TESSEL_LOG_INFO, "                plain                    (Suppress decorative elements in hexterm's output)\n");
   LogTime(TESSEL_LOG_INFO, "                zlib                     (Enable zlib-deflation/inflation layer on hexterm's I/O)\n");
   LogTime(TESSEL_LOG_INFO, "                gzip                     (Enable gzip-compatible deflation/inflation layer on hexterm's I/O)\n");
   LogTime(TESSEL_LOG_INFO, "                quietreceive             (Suppress the printing out of incoming data bytes)\n");
   LogTime(TESSEL_LOG_INFO, "                spamrate=<Hz>            (Specify number of automatic-spam-transmissions to send per second)\n");
   LogTime(TESSEL_LOG_INFO, "                spamsize=<bytes>         (Specify size of each automatic-spam-transmission; defaults to 1024)\n");
   LogTime(TESSEL_LOG_INFO, "                printchecksums           (print checksums for incoming and sent data)\n");
   LogTime(TESSEL_LOG_INFO, "                help                     (print this help text)\n");
}

bool Has(const Message & args, const char * name) {return args.GetMessageField(name, B_ANY_TYPE) != nullptr;}

} // namespace

uint32 CalculateHextermChecksum(const uint8 * bytes, uint32 numBytes)
{
   uint32 h = 5381;
   for (uint32 i = 0; i < numBytes; i++) h = (h * 33) + bytes[i];
   return h;
}

String HextermChecksumText(uint32 h)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%02x %02x %02x %02x %02x", h % 128, (h >> 7) % 128, (h >> 14) % 128, (h >> 21) % 128, h >> 28);
   return buf;
}

void FillHextermSpamPacket(uint8 * buf, uint32 numBytes, uint64 when)
{
   for (uint32 i = 0; i < numBytes; i++) buf[i] = static_cast<uint8>(when + i);
   if (numBytes >= 4)
   {
      const uint32 n = numBytes;
      memcpy(buf, &n, sizeof(n));   // native byte order
   }
}

bool SanityCheckSpamPacket(const uint8 * buf, uint32 numBytes)
{
   if (numBytes <= 3)
   {
      LogTime(TESSEL_LOG_ERROR, "SanityCheckSpamPacket:  buf length is too short for header (%u bytes)\n", numBytes);
      return false;
   }
   uint32 advertised;
   memcpy(&advertised, buf, sizeof(advertised));
   if (advertised != numBytes)
   {
      LogTime(TESSEL_LOG_ERROR, "SanityCheckSpamPacket:  advertised buf length (%u bytes) doesn't match actual buf length (%u bytes)\n", advertised, numBytes);
      return false;
   }
   for (uint32 i = 5; i < numBytes; i++)
   {
      const uint8 expected = static_cast<uint8>(buf[4] + (i - 4));
      if (buf[i] != expected)
      {
         LogTime(TESSEL_LOG_ERROR, "SanityCheckSpamPacket:  unexpected char at position %u:  expected %u, got %u\n", i, expected, buf[i]);
         return false;
      }
   }
   LogTime(TESSEL_LOG_INFO, "Received %u-byte packet passed the spam verification check.\n", numBytes);
   return true;
}

int hextermmain(const char * argv0, const Message & args)
{
   _settings = HextermSettings();

   if (Has(args, "printchecksums"))
   {
      LogTime(TESSEL_LOG_INFO, "Checksum printing enabled.\n");
      _settings._printChecksums = true;
   }
   if (Has(args, "help")) {LogUsage(argv0); return 0;}

   if (Has(args, "ascii")) {LogTime(TESSEL_LOG_INFO, "ASCII mode activated!\n"); _settings._useASCII = true;}
   if (Has(args, "gzip"))
   {
      LogTime(TESSEL_LOG_INFO, "GZip mode activated!\n");
      _settings._compress = _settings._gzipFormat = true;
   }
   else if (Has(args, "zlib"))
   {
      LogTime(TESSEL_LOG_INFO, "ZLib mode activated!\n");
      _settings._compress = true;
   }
   if (Has(args, "plain")) {LogTime(TESSEL_LOG_INFO, "Decorative output characters will be suppressed.\n"); _settings._plain = true;}
   if (Has(args, "wifi")) {LogTime(TESSEL_LOG_INFO, "Enabled simulated-multicast mode for better performance over WiFi networks.\n"); _settings._simulatedMulticast = true;}
   const char * s;
   if (args.FindString("delay", 0, s).IsOK())
   {
      _settings._postSendDelay = ParseHumanReadableTimeIntervalString(s);
      LogTime(TESSEL_LOG_INFO, "Setting post-send delay to %s\n", GetHumanReadableTimeIntervalString(_settings._postSendDelay).Cstr());
   }

   if (Has(args, "quietreceive")) _settings._printReceived = false;
   if (Has(args, "quietsend"))    _settings._quietSend = true;
   if (Has(args, "spamspersecond"))
   {
      if (args.FindString("spamsize", 0, s).IsOK()) _settings._spamSize = static_cast<uint32>(strtoul(s, nullptr, 10));
      if (args.FindString("spamspersecond", 0, s).IsOK()) _settings._spamsPerSecond = static_cast<int32>(strtol(s, nullptr, 10));
      LogTime(TESSEL_LOG_INFO, "Will generate and send %u %u-byte spam-transmissions per second.\n", static_cast<uint32>(_settings._spamsPerSecond), _settings._spamSize);
   }
   if (Has(args, "verifyspam")) {_settings._verifySpam = true; LogTime(TESSEL_LOG_INFO, "Automatic sanity-checking of incoming spam packets has been enabled\n");}
   const bool join = !Has(args, "nojoin");

   String host;
   uint16 port = 0;
   if (args.FindString("child", 0, s).IsOK())
   {
      String all(s);
      all = all.Trim();
      const int32 space = all.IndexOf(' ');
      const String prog = ((space >= 0) ? all.Substring(0, space) : all).Trim();
      const String childArgs = (space >= 0) ? all.Substring(space + 1).Trim() : String();
      ChildProcessDataIO * cp = new ChildProcessDataIO(false);
      DataIORef io(cp);
      const status_t ret = cp->LaunchChildProcessAux(-1, all.Cstr(), ChildProcessLaunchFlags(), nullptr, nullptr);
      if (ret.IsOK())
      {
         LogTime(TESSEL_LOG_INFO, "Communicating with child process (%s), childArgs=[%s]\n", prog.Cstr(), childArgs.Cstr());
         DoSession(io);
         LogTime(TESSEL_LOG_INFO, "Child process session aborted, exiting.\n");
      }
      else LogTime(TESSEL_LOG_CRITICALERROR, "Unable to open child process (%s) with childArgs (%s) [%s]\n", prog.Cstr(), childArgs.Cstr(), ret.GetDescription());
   }
   else if (args.FindString("serial", 0, s).IsOK())
   {
      const String arg(s);
      const int32 colon = arg.IndexOf(':');
      const String devName = (colon >= 0) ? arg.Substring(0, colon) : arg;
      uint32 baud = (colon >= 0) ? static_cast<uint32>(strtoul(arg.Cstr() + colon + 1, nullptr, 10)) : 0;
      if (baud == 0) baud = 38400;

      Queue<String> devs;
      const status_t ret = RS232DataIO::GetAvailableSerialPortNames(devs);
      if (ret.IsError()) LogTime(TESSEL_LOG_CRITICALERROR, "Could not get list of serial device names! [%s]\n", ret.GetDescription());
      else
      {
         bool found = false;
         for (int32 i = static_cast<int32>(devs.GetNumItems()) - 1; i >= 0; i--) if (devs[i] == devName) {found = true; break;}
         if (found)
         {
            RS232DataIO * rs = new RS232DataIO(devName.Cstr(), baud, false);
            DataIORef io(rs);
            if (rs->IsPortAvailable())
            {
               LogTime(TESSEL_LOG_INFO, "Communicating with serial port %s (baud rate %u)\n", devName.Cstr(), baud);
               DoSession(io);
               LogTime(TESSEL_LOG_INFO, "Serial session aborted, exiting.\n");
            }
            else LogTime(TESSEL_LOG_CRITICALERROR, "Unable to open serial device %s (baud rate %u).\n", devName.Cstr(), baud);
         }
         else
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "Serial device %s not found.\n", devName.Cstr());
            LogTime(TESSEL_LOG_CRITICALERROR, "Available serial devices are:\n");
            for (uint32 i = 0; i < devs.GetNumItems(); i++) LogTime(TESSEL_LOG_CRITICALERROR, "   %s\n", devs[i].Cstr());
         }
      }
   }
   else if (args.FindString("rfile", 0, s).IsOK())
   {
      FILE * f = fopen(s, "rb");
      if (f)
      {
         LogTime(TESSEL_LOG_INFO, "Reading input bytes from file [%s]\n", s);
         DoSession(DataIORef(new FileDataIO(f)));
         LogTime(TESSEL_LOG_INFO, "Reading of input file complete.\n");
      }
      else LogTime(TESSEL_LOG_CRITICALERROR, "Unable to open input file [%s]\n", s);
   }
   else if (args.FindString("wfile", 0, s).IsOK())
   {
      FILE * f = fopen(s, "wb");
      if (f)
      {
         LogTime(TESSEL_LOG_INFO, "Writing output bytes to file [%s]\n", s);
         DoSession(DataIORef(new FileDataIO(f)), false);
         LogTime(TESSEL_LOG_INFO, "Writing of output file complete.\n");
      }
      else LogTime(TESSEL_LOG_CRITICALERROR, "Unable to open input file [%s]\n", s);
   }
   else if (ParseConnectArg(args, "tcp", host, port, true).IsOK())
   {
      const ConstSocketRef sock = Connect(host.Cstr(), port, "hexterm", false);
      if (sock)
      {
         LogTime(TESSEL_LOG_INFO, "Connected to [%s:%i]\n", host.Cstr(), port);
         DoSession(DataIORef(new TCPSocketDataIO(sock, false)));
         LogTime(TESSEL_LOG_INFO, "Session socket disconnected, exiting.\n");
      }
      else LogTime(TESSEL_LOG_CRITICALERROR, "Unable to connect to %s\n", String("%1:%2").Arg(host).Arg(port).Cstr());
   }
   else if (ParsePortArg(args, "tcp", port).IsOK())
   {
      const ConstSocketRef as = CreateAcceptingSocket(port, 20);
      if (as)
      {
         LogTime(TESSEL_LOG_INFO, "Listening for incoming TCP connections on port %i\n", port);
         while (true)
         {
            IPAddress localIP;
            const ConstSocketRef sock = Accept(as, &localIP);
            if (!sock) continue;
            LogTime(TESSEL_LOG_INFO, "Accepted TCP connection from %s on interface %s, awaiting data...\n", Inet_NtoA(GetPeerIPAddress(sock, true)).Cstr(), Inet_NtoA(localIP).Cstr());
            DoSession(DataIORef(new TCPSocketDataIO(sock, false)));
            LogTime(TESSEL_LOG_ERROR, "Session socket disconnected, awaiting next connection.\n");
         }
      }
      else LogTime(TESSEL_LOG_CRITICALERROR, "Could not bind to port %i\n", port);
   }
   else if (ParseConnectArg(args, "udp", host, port, true).IsOK())
   {
      uint16 localPort = 0;
      const char * udpText;
      if (args.FindString("udp", 0, udpText).IsOK())
      {
         const char * us = strrchr(udpText, '_');
         if (us) localPort = static_cast<uint16>(atoi(us + 1));
      }
      DoUDPSession(host, port, join, localPort);
   }
   else if (ParsePortArg(args, "udp", port).IsOK()) DoUDPSession("", port, join, 0);
   else LogUsage(argv0);

   return 0;
}

} // namespace tessel
