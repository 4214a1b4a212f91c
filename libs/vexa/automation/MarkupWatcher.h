#ifndef VEXA_AUTOMATION_MARKUPWATCHER_H
#define VEXA_AUTOMATION_MARKUPWATCHER_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/db/VexaMarkup.h"

namespace vexa {

class MarkupWatcherHolder;
class RefCountableMarkupWatcher;

// Shared watchers of one view, keyed by (markup group << 16) | markup ID.
typedef tessel::Hashtable<tessel::uint32, tessel::Ref<RefCountableMarkupWatcher> > MarkupWatcherTable;

// Fields of a cell's markup word: four edge colours and a fill colour, 4 bits each.
enum : tessel::uint32
{
   CELL_MARKUP_EDGE_PREVIOUS_ROW_SHIFT    = 0,
   CELL_MARKUP_EDGE_PREVIOUS_COLUMN_SHIFT = 4,
   CELL_MARKUP_EDGE_NEXT_COLUMN_SHIFT     = 8,
   CELL_MARKUP_EDGE_NEXT_ROW_SHIFT        = 12,
   CELL_MARKUP_FILL_SHIFT                 = 16,
};

// The drawing tools of DrawRectAction().
enum : tessel::uint32
{
   MARKUP_TOOL_DRAW = 0,
   MARKUP_TOOL_FILL,
   MARKUP_TOOL_ERASE,
};

// Told when the markup it follows has changed.
class IMarkupChangeWatcher
{
public:
   IMarkupChangeWatcher() {/* empty */}
   virtual ~IMarkupChangeWatcher() {/* empty */}

   virtual void MarkupChanged() = 0;
};

// A live copy of one markup (the cell colours of a matrix view) at
// "default/mups/<group>/<id>", and its edits: each edit uploads a changed
// copy as one named operation; the live copy follows when the server sends
// the stored version back. Listeners hear of new versions once per update
// batch. Used on the thread that owns the gateway; no locks.
class MarkupWatcher : public IAutomationSubscriber
{
public:
   MarkupWatcher(tessel::uint32 markupGroup, tessel::uint32 markupID, IAutomationUpdateGateway * optGateway);
   virtual ~MarkupWatcher();

   virtual void AutomationEntryUpdated(const tessel::String & nodePath, const tessel::MessageRef & optArchive) override;
   virtual void AutomationUpdateBatchEnding() override;
   virtual void AutomationGatewayConnectionStateChanged() override;

   // Uploads a copy of the markup with one cell changed (nothing when it is
   // unchanged). B_BAD_ARGUMENT for a negative row or column.
   tessel::status_t SetCellMarkupInfo(tessel::int16 row, tessel::int16 column, CellMarkupInfo info);

   // Uploads (markup) as this watcher's markup, in a batch named (label).
   tessel::status_t UploadMarkup(const VexaMarkup & markup, const tessel::String & label);

   // Applies (tool) (a MARKUP_TOOL_* value) in colour (colour & 0xF) to
   // every cell of (rows) x (columns), as one upload; Draw outlines each run
   // of consecutive rows and columns.
   tessel::status_t DrawRectAction(tessel::uint32 tool, const tessel::Queue<tessel::uint32> & rows, const tessel::Queue<tessel::uint32> & columns, tessel::uint8 colour);

   // Uploads an empty markup.
   tessel::status_t ClearMarkup();

   // Takes the other's live markup (nothing is uploaded).
   tessel::status_t CopyMarkupContentsFrom(const MarkupWatcher & other);

   tessel::uint32 CalculateChecksum() const {return _markup.CalculateChecksum();}

   const VexaMarkup & GetMarkup() const {return _markup;}
   tessel::uint32 GetMarkupGroup() const {return _markupGroup;}
   tessel::uint32 GetMarkupID() const {return _markupID;}

   // The holders told about changes, in insertion order.
   tessel::status_t AddChangeWatcher(MarkupWatcherHolder * holder) {return _listeners.PutWithDefault(holder);}
   tessel::status_t RemoveChangeWatcher(MarkupWatcherHolder * holder) {return _listeners.Remove(holder);}
   bool HasChangeWatchers() const {return _listeners.HasItems();}

private:
   MarkupWatcher(const MarkupWatcher &) = delete;
   MarkupWatcher & operator=(const MarkupWatcher &) = delete;

   tessel::String GetPath() const;

   const tessel::uint32 _markupGroup;
   const tessel::uint32 _markupID;
   bool _changed;
   VexaMarkup _markup;
   tessel::Hashtable<MarkupWatcherHolder *, tessel::Void> _listeners;
};

// A watcher shared through tessel::Ref by the holders of one view.
class RefCountableMarkupWatcher : public tessel::RefCountable, public MarkupWatcher
{
public:
   RefCountableMarkupWatcher(tessel::uint32 markupGroup, tessel::uint32 markupID, IAutomationUpdateGateway * optGateway) : MarkupWatcher(markupGroup, markupID, optGateway) {/* empty */}
};

// Binds one widget to the watcher of a markup of its view's group; holders
// given the same table share one watcher per markup. Widgets derive from it
// and implement MarkupChanged().
class MarkupWatcherHolder : public IAutomationSubscriber, public IMarkupChangeWatcher
{
public:
   MarkupWatcherHolder(tessel::uint32 markupGroup, IAutomationUpdateGateway * optGateway, MarkupWatcherTable * optSharedWatchers);
   virtual ~MarkupWatcherHolder();

   // Shows markup (newID); any negative ID shows none. Selecting a markup
   // does not call MarkupChanged().
   void SetMarkupID(int newID);

   const tessel::Ref<RefCountableMarkupWatcher> & GetMarkupWatcher() const {return _watcher;}
   tessel::uint32 GetMarkupGroup() const {return _markupGroup;}

private:
   MarkupWatcherHolder(const MarkupWatcherHolder &) = delete;
   MarkupWatcherHolder & operator=(const MarkupWatcherHolder &) = delete;

   tessel::uint32 TableKey(tessel::uint32 markupID) const {return (_markupGroup << 16) | markupID;}

   const tessel::uint32 _markupGroup;
   tessel::Ref<RefCountableMarkupWatcher> _watcher;
   MarkupWatcherTable * _sharedWatchers;
};

} // namespace vexa

#endif
