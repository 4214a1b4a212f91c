#ifndef VEXA_CONTROLPOINTS_IARCHIVABLECONTROLPOINTVALUEHOLDER_H
#define VEXA_CONTROLPOINTS_IARCHIVABLECONTROLPOINTVALUEHOLDER_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// A user-interface element holding a control-point value that can be saved
// to and restored from an archive, dragged and dropped, and described.
// While a drag hovers over a holder that cannot take the data, the drag code
// picks an enclosing holder that can as its proxy; the proxy is told when it
// starts and stops being one (widget groups highlight themselves meanwhile).
class IArchivableControlPointValueHolder
{
public:
   IArchivableControlPointValueHolder() : _holderProxy(nullptr) {/* empty */}

   // Tells a proxy other than this holder that it stopped being one.
   virtual ~IArchivableControlPointValueHolder();

   IArchivableControlPointValueHolder(const IArchivableControlPointValueHolder &) = delete;
   IArchivableControlPointValueHolder & operator=(const IArchivableControlPointValueHolder &) = delete;

   virtual tessel::status_t SaveValueToArchive(tessel::Message & archive, tessel::uint32 flags) const = 0;
   virtual tessel::status_t SetValueFromArchive(const tessel::Message & archive, tessel::uint32 flags) = 0;

   // The name of the kind of data the holder exchanges by drag and drop.
   virtual tessel::String GetDataTypeKeyString() const = 0;

   // True when (key) equals GetDataTypeKeyString() byte for byte (case matters).
   virtual bool CanAcceptValueDrop(const tessel::String & key) const;

   virtual tessel::String GetTextDescription() const = 0;

   // Adds the addresses the holder shows to (addresses); by default none.
   virtual void GetAssociatedControlPointAddresses(tessel::Hashtable<ControlPointAddress, tessel::Void> & addresses) const {(void) addresses;}

   virtual void BeginBeingHolderProxy() {/* empty */}
   virtual void EndBeingHolderProxy() {/* empty */}

   // Makes (proxy) (may be this holder, or null) the holder's proxy, telling
   // the old proxy End and the new one Begin; the same proxy again changes nothing.
   void SetHolderProxy(IArchivableControlPointValueHolder * proxy);
   IArchivableControlPointValueHolder * GetHolderProxy() const {return _holderProxy;}

private:
   IArchivableControlPointValueHolder * _holderProxy;
};

} // namespace vexa

#endif
