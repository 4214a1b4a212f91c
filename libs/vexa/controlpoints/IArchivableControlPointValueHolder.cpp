#include "vexa/controlpoints/IArchivableControlPointValueHolder.h"

namespace vexa {

IArchivableControlPointValueHolder :: ~IArchivableControlPointValueHolder()
{
   if ((_holderProxy)&&(_holderProxy != this)) _holderProxy->EndBeingHolderProxy();
   _holderProxy = nullptr;
}

bool IArchivableControlPointValueHolder :: CanAcceptValueDrop(const tessel::String & key) const
{
   const tessel::String mine = GetDataTypeKeyString();
   return (key.Length() == mine.Length())&&(memcmp(key.Cstr(), mine.Cstr(), key.Length()) == 0);
}

void IArchivableControlPointValueHolder :: SetHolderProxy(IArchivableControlPointValueHolder * proxy)
{
   if (proxy == _holderProxy) return;
   if (_holderProxy) _holderProxy->EndBeingHolderProxy();
   _holderProxy = proxy;
   if (_holderProxy) _holderProxy->BeginBeingHolderProxy();
}

} // namespace vexa
