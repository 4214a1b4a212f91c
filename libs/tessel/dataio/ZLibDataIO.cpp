#include "tessel/dataio/ZLibDataIO.h"

#include <cstring>

namespace tessel {

static const status_t B_ZLIB_INIT_FAILURE("zlib init failure");

ZLibDataIO :: ZLibDataIO(int32 compressionLevel)
   : ZLibDataIO(DataIORef(), compressionLevel, false)
{
   // empty
}

ZLibDataIO :: ZLibDataIO(const DataIORef & child, int32 compressionLevel)
   : ZLibDataIO(child, compressionLevel, false)
{
   // empty
}

ZLibDataIO :: ZLibDataIO(const DataIORef & child, int32 compressionLevel, bool gzipFormat)
   : _compressionLevel(compressionLevel)
   , _inflateReady(false)
   , _inflateLive(false)
   , _childReadable(false)
   , _deflateReady(false)
   , _deflateFinished(false)
   , _gzipFormat(gzipFormat)
{
   InitStreams();
   (void) SetChildDataIO(child);
}

ZLibDataIO :: ~ZLibDataIO()
{
   EndInflate();
   FinishDeflate();
}

void ZLibDataIO :: InitStreams()
{
   memset(&_inflater, 0, sizeof(_inflater));
   memset(&_deflater, 0, sizeof(_deflater));
   _inflater.next_in   = _inflateInput;
   _inflater.next_out  = _inflateOutput;
   _inflater.avail_out = ZLIB_BUFFER_SIZE;
   _readPosition       = _inflateOutput;
   _deflater.next_in   = _deflateInput;
   _deflater.next_out  = _deflateOutput;
   _deflater.avail_out = ZLIB_BUFFER_SIZE;
   _sendPosition       = _deflateOutput;
}

void ZLibDataIO :: EndInflate()
{
   if (_inflateReady) (void) inflateEnd(&_inflater);
   _inflateReady = _inflateLive = false;
}

void ZLibDataIO :: FinishDeflate()
{
   if (!_deflateReady) return;
   while (!_deflateFinished)
   {
      if (WriteAux(nullptr, 0, Z_FINISH) <= 0) break;
   }
   (void) deflateEnd(&_deflater);
   _deflateReady = false;
}

status_t ZLibDataIO :: SetChildDataIO(const DataIORef & child)
{
   EndInflate();
   FinishDeflate();
   InitStreams();
   _deflateFinished = false;

   _child = child;
   _childReadable = (_child.GetObjectPointer() != nullptr);

   const int windowBits = _gzipFormat ? (15 + 16) : 15;
   if (_child.GetObjectPointer()) _inflateReady = _inflateLive = (inflateInit2(&_inflater, windowBits) == Z_OK);
   _deflateReady = (deflateInit2(&_deflater, _compressionLevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
   return ((_inflateReady) && (_deflateReady)) ? B_NO_ERROR : B_ZLIB_INIT_FAILURE;
}

uint32 ZLibDataIO :: HandOutInflated(uint8 * out, uint32 size)
{
   const uint32 waiting = static_cast<uint32>(_inflater.next_out - _readPosition);
   const uint32 n = (size < waiting) ? size : waiting;
   if (n > 0) memcpy(out, _readPosition, n);
   _readPosition += n;
   if (_readPosition == _inflater.next_out)
   {
      _readPosition       = _inflateOutput;
      _inflater.next_out  = _inflateOutput;
      _inflater.avail_out = ZLIB_BUFFER_SIZE;
   }
   return n;
}

void ZLibDataIO :: RunInflate()
{
   if (_inflater.avail_out == 0) return;   // the reader has to take what waits first
   const int zr = inflate(&_inflater, Z_NO_FLUSH);
   if ((zr != Z_OK) && (zr != Z_BUF_ERROR)) _inflateLive = false;
}

int32 ZLibDataIO :: Read(void * buffer, uint32 size)
{
   uint8 * out = static_cast<uint8 *>(buffer);
   uint32 given = 0;
   if ((_child.GetObjectPointer()) && (_inflateReady))
   {
      given += HandOutInflated(out, size);
      if (_inflateLive)
      {
         RunInflate();
         given += HandOutInflated(out + given, size - given);
      }

      if (_childReadable)
      {
         if (_inflater.avail_in == 0) _inflater.next_in = _inflateInput;
         else if (_inflater.next_in + _inflater.avail_in == _inflateInput + ZLIB_BUFFER_SIZE)
         {
            // No room behind the waiting input: move it to the front.
            memmove(_inflateInput, _inflater.next_in, _inflater.avail_in);
            _inflater.next_in = _inflateInput;
         }
         uint8 * end = _inflater.next_in + _inflater.avail_in;
         const uint32 room = static_cast<uint32>((_inflateInput + ZLIB_BUFFER_SIZE) - end);
         const int32 r = (room > 0) ? _child.GetObjectPointer()->Read(end, room) : 0;   // some streams take a 0-byte read as the end
         if (r < 0) _childReadable = false;
         else
         {
            _inflater.avail_in += static_cast<uInt>(r);
            if (_inflateLive)
            {
               RunInflate();
               given += HandOutInflated(out + given, size - given);
            }
         }
      }
   }

   if (given > 0) return static_cast<int32>(given);
   if ((!_childReadable) || (!_inflateReady)) return -1;
   return _inflateLive ? 0 : -1;
}

int32 ZLibDataIO :: HandDeflatedToChild(bool & retHanded)
{
   while (_sendPosition < _deflater.next_out)
   {
      const int32 w = _child.GetObjectPointer()->Write(_sendPosition, static_cast<uint32>(_deflater.next_out - _sendPosition));
      if (w < 0) return -1;
      if (w == 0) break;
      _sendPosition += w;
      retHanded = true;
   }
   if (_sendPosition == _deflater.next_out)
   {
      _sendPosition       = _deflateOutput;
      _deflater.next_out  = _deflateOutput;
      _deflater.avail_out = ZLIB_BUFFER_SIZE;
   }
   return 0;
}

int32 ZLibDataIO :: WriteAux(const uint8 * data, uint32 size, int flushMode)
{
   while (true)
   {
      if ((_child.GetObjectPointer() == nullptr) || (!_deflateReady)) return -1;

      bool handed = false;
      if (HandDeflatedToChild(handed) < 0) return -1;

      uint32 accepted = 0;
      if (_deflater.avail_in == 0) _deflater.next_in = _deflateInput;
      if (data)
      {
         uint8 * end = _deflater.next_in + _deflater.avail_in;
         const uint32 room = static_cast<uint32>((_deflateInput + ZLIB_BUFFER_SIZE) - end);
         accepted = (size < room) ? size : room;
         if (accepted > 0) memcpy(end, data, accepted);
         _deflater.avail_in += accepted;
      }

      const int zr = _deflateFinished ? Z_STREAM_END : deflate(&_deflater, flushMode);
      if ((flushMode == Z_FINISH) && (zr == Z_STREAM_END)) _deflateFinished = true;
      else if ((zr != Z_OK) && (zr != Z_BUF_ERROR)) return -1;

      if (HandDeflatedToChild(handed) < 0) return -1;

      if (accepted > 0) return static_cast<int32>(accepted);
      if ((_deflateFinished) && (!handed)) return 0;
      if ((!handed) && (zr == Z_BUF_ERROR)) return 0;
   }
}

int32 ZLibDataIO :: Write(const void * buffer, uint32 size)
{
   if ((_deflateFinished) && (size > 0)) return -1;   // nothing may follow the end of the stream
   return WriteAux(static_cast<const uint8 *>(buffer), size, Z_NO_FLUSH);
}

void ZLibDataIO :: FlushOutput()
{
   if (_child.GetObjectPointer() == nullptr) return;
   if (!_deflateFinished) while (WriteAux(nullptr, 0, Z_SYNC_FLUSH) > 0) {/* empty */}
   _child.GetObjectPointer()->FlushOutput();
}

bool ZLibDataIO :: HasBufferedOutput() const
{
   return (_sendPosition < _deflater.next_out) || (_deflater.avail_in > 0);
}

void ZLibDataIO :: Shutdown()
{
   FlushOutput();
   EndInflate();
   FinishDeflate();
   if (_child.GetObjectPointer()) _child.GetObjectPointer()->Shutdown();
   _childReadable = false;
}

} // namespace tessel
