#include "tessel/dataio/MultiDataIO.h"

namespace tessel {

int32 MultiDataIO :: Read(void * buffer, uint32 size)
{
   while (_childIOs.HasItems())
   {
      const int32 r = _childIOs.Head()->Read(buffer, size);
      if (r < 0)
      {
         if (!CanDrop()) return -1;
         (void) _childIOs.RemoveHead();
         continue;
      }
      if ((r > 0) && (SeekAll(1, r, IO_SEEK_CUR).IsError())) return -1;
      return r;
   }
   return 0;
}

int32 MultiDataIO :: Write(const void * buffer, uint32 size)
{
   if (_childIOs.IsEmpty()) return 0;

   int64 fewest = -1;   // fewest bytes any child took so far (-1: none wrote yet)
   int64 fewestPos = -1;
   bool differ = false;
   for (int32 i = static_cast<int32>(_childIOs.GetNumItems()) - 1; i >= 0; i--)
   {
      DataIO * child = _childIOs[i].GetObjectPointer();
      const uint32 want = (fewest < 0) ? size : static_cast<uint32>(fewest);
      const int32 w = child->Write(buffer, want);
      if (w < 0)
      {
         if (!CanDrop()) return -1;
         (void) _childIOs.RemoveItemAt(i);
         continue;
      }
      if ((fewest >= 0) && (w != fewest)) differ = true;
      if ((fewest < 0) || (w < fewest))
      {
         fewest = w;
         const SeekableDataIO * sdio = dynamic_cast<const SeekableDataIO *>(child);
         fewestPos = sdio ? sdio->GetPosition() : -1;
      }
   }
   if ((differ) && (SeekAll(0, fewestPos, IO_SEEK_SET).IsError())) return -1;
   return (fewest > 0) ? static_cast<int32>(fewest) : 0;
}

status_t MultiDataIO :: SeekAll(uint32 first, int64 offset, int whence)
{
   for (int32 i = static_cast<int32>(_childIOs.GetNumItems()) - 1; i >= static_cast<int32>(first); i--)
   {
      SeekableDataIO * sdio = dynamic_cast<SeekableDataIO *>(_childIOs[i].GetObjectPointer());
      const status_t ret = sdio ? sdio->Seek(offset, whence) : B_ERROR;
      if (ret.IsError())
      {
         if (!CanDrop()) return ret;
         (void) _childIOs.RemoveItemAt(i);
      }
   }
   return B_NO_ERROR;
}

int64 MultiDataIO :: GetPosition() const
{
   if (_childIOs.IsEmpty()) return -1;
   const SeekableDataIO * sdio = dynamic_cast<const SeekableDataIO *>(_childIOs.Head().GetObjectPointer());
   return sdio ? sdio->GetPosition() : -1;
}

void MultiDataIO :: FlushOutput()
{
   for (int32 i = static_cast<int32>(_childIOs.GetNumItems()) - 1; i >= 0; i--) _childIOs[i].GetObjectPointer()->FlushOutput();
}

void MultiDataIO :: WriteBufferedOutput()
{
   for (int32 i = static_cast<int32>(_childIOs.GetNumItems()) - 1; i >= 0; i--) _childIOs[i].GetObjectPointer()->WriteBufferedOutput();
}

bool MultiDataIO :: HasBufferedOutput() const
{
   for (uint32 i = 0; i < _childIOs.GetNumItems(); i++) if (_childIOs[i].GetObjectPointer()->HasBufferedOutput()) return true;
   return false;
}

} // namespace tessel
