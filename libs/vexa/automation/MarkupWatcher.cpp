#include "vexa/automation/MarkupWatcher.h"

#include <new>

#include "tessel/regex/PathMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/automation/SharedWatcherTable.h"
#include "vexa/controlpoints/LeadingInteger.h"

namespace vexa {

using namespace tessel;

namespace {

CellMarkupInfo WithField(CellMarkupInfo info, uint32 shift, uint32 colour) {return (info & ~(0xFu << shift)) | ((colour & 0xF) << shift);}

const char * ToolName(uint32 tool)
{
   switch(tool)
   {
      case MARKUP_TOOL_DRAW:  return "Draw";
      case MARKUP_TOOL_FILL:  return "Fill";
      case MARKUP_TOOL_ERASE: return "Erase";
      default:                return "???";
   }
}

} // namespace

MarkupWatcher :: MarkupWatcher(uint32 markupGroup, uint32 markupID, IAutomationUpdateGateway * optGateway)
   : IAutomationSubscriber(optGateway)
   , _markupGroup(markupGroup)
   , _markupID(markupID)
   , _changed(false)
{
   if ((optGateway)&&(optGateway->AddAutomationSubscription(GetPath(), ConstQueryFilterRef(), this, false).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "MarkupWatcher could not subscribe to markup #%i/%i!\n", static_cast<int>(markupGroup), static_cast<int>(markupID));
   }
}

MarkupWatcher :: ~MarkupWatcher()
{
   _listeners.Clear();
}

String MarkupWatcher :: GetPath() const
{
   return String("default/mups/%1/%2").Arg(_markupGroup).Arg(_markupID);
}

void MarkupWatcher :: AutomationEntryUpdated(const String & path, const MessageRef & optArchive)
{
   if ((path.IsEmpty())||(path.IndexOf("mups") < 0)||(GetPathDepth(path.Cstr()) != 4)) return;
   if (static_cast<uint32>(vexa_private::ParseLeadingInteger(GetPathClause(2, path.Cstr()))) != _markupGroup) return;
   if (GetPathClauseString(3, path.Cstr()) != String("%1").Arg(_markupID)) return;

   // A removed node, or one that cannot be read, shows as an empty markup.
   if ((optArchive.GetObjectPointer() == nullptr)||(_markup.SetFromArchive(*optArchive.GetObjectPointer()).IsError())) _markup = VexaMarkup();
   _changed = true;
}

void MarkupWatcher :: AutomationUpdateBatchEnding()
{
   if (_changed == false) return;
   _changed = false;
   // A holder may leave or join during its call; the iterator copes.
   for (HashtableIterator<MarkupWatcherHolder *, Void> iter(_listeners); iter.HasData(); iter++) iter.GetKey()->MarkupChanged();
}

void MarkupWatcher :: AutomationGatewayConnectionStateChanged()
{
   _changed = false;
   _markup = VexaMarkup();
}

status_t MarkupWatcher :: UploadMarkup(const VexaMarkup & markup, const String & label)
{
   MessageRef msg = GetMessageFromPool();
   if ((msg.GetObjectPointer())&&(markup.SaveToArchive(*msg.GetObjectPointer()).IsError())) msg.Reset();

   IAutomationUpdateGateway * g = GetAutomationGateway();
   g->BeginGatewayOperationBatch(label.Cstr());
   const status_t ret = msg.GetObjectPointer() ? g->UploadAutomationNodeValue(GetPath(), msg, this, 0, nullptr, nullptr) : B_ERROR;
   g->EndGatewayOperationBatch(label.Cstr());
   return ret;
}

status_t MarkupWatcher :: SetCellMarkupInfo(int16 row, int16 column, CellMarkupInfo info)
{
   if ((row < 0)||(column < 0)) return B_BAD_ARGUMENT;
   if (_markup.GetCellMarkupInfo(row, column) == info) return B_NO_ERROR;

   VexaMarkup edited(_markup);
   TRETURN_ON_ERROR(edited.SetCellMarkupInfo(row, column, info));
   return UploadMarkup(edited, String("Edit Markup #%1").Arg(_markupID));
}

status_t MarkupWatcher :: DrawRectAction(uint32 tool, const Queue<uint32> & rows, const Queue<uint32> & columns, uint8 colour)
{
   if ((rows.IsEmpty())||(columns.IsEmpty())) return B_NO_ERROR;

   VexaMarkup edited(_markup);
   (void) edited.EnsurePixelRepresented(static_cast<uint16>(rows.Head()), static_cast<uint16>(columns.Head()));
   (void) edited.EnsurePixelRepresented(static_cast<uint16>(rows.Tail()), static_cast<uint16>(columns.Tail()));

   const uint32 k = colour & 0xF;
   const uint32 numRows = rows.GetNumItems(), numColumns = columns.GetNumItems();
   for (uint32 i = 0; i < numRows; i++)
   {
      const uint16 r = static_cast<uint16>(rows[i]);
      const bool edgeBefore = (i == 0)            || (r != static_cast<uint16>(rows[i - 1] + 1));
      const bool edgeAfter  = (i + 1 == numRows)  || (static_cast<uint16>(rows[i + 1]) != static_cast<uint16>(r + 1));
      for (uint32 j = 0; j < numColumns; j++)
      {
         const uint16 c = static_cast<uint16>(columns[j]);
         const bool edgeLeft  = (j == 0)              || (c != static_cast<uint16>(columns[j - 1] + 1));
         const bool edgeRight = (j + 1 == numColumns) || (static_cast<uint16>(columns[j + 1]) != static_cast<uint16>(c + 1));

         CellMarkupInfo info = _markup.GetCellMarkupInfo(r, c);
         switch(tool)
         {
            case MARKUP_TOOL_DRAW:
               if (edgeBefore) info = WithField(info, CELL_MARKUP_EDGE_PREVIOUS_ROW_SHIFT,    k);
               if (edgeAfter)  info = WithField(info, CELL_MARKUP_EDGE_NEXT_ROW_SHIFT,        k);
               if (edgeLeft)   info = WithField(info, CELL_MARKUP_EDGE_PREVIOUS_COLUMN_SHIFT, k);
               if (edgeRight)  info = WithField(info, CELL_MARKUP_EDGE_NEXT_COLUMN_SHIFT,     k);
            break;

            case MARKUP_TOOL_FILL:  info = WithField(info, CELL_MARKUP_FILL_SHIFT, k); break;
            case MARKUP_TOOL_ERASE: info = 0;                                          break;
            default:                                                                   break;
         }
         TRETURN_ON_ERROR(edited.SetCellMarkupInfo(r, c, info));
      }
   }

   String label(ToolName(tool));
   label += " Area in Markup #";
   label += String("%1").Arg(_markupID + 1);
   return UploadMarkup(edited, label);
}

status_t MarkupWatcher :: ClearMarkup()
{
   VexaMarkup edited(_markup);
   edited.Clear();
   return UploadMarkup(edited, String("Clear Markup #%1").Arg(_markupID));
}

status_t MarkupWatcher :: CopyMarkupContentsFrom(const MarkupWatcher & other)
{
   _markup  = other._markup;
   _changed = true;
   return B_NO_ERROR;
}

// ---- Holder

MarkupWatcherHolder :: MarkupWatcherHolder(uint32 markupGroup, IAutomationUpdateGateway * optGateway, MarkupWatcherTable * optSharedWatchers)
   : IAutomationSubscriber(optGateway)
   , _markupGroup(markupGroup)
   , _sharedWatchers(optSharedWatchers)
{
   // empty
}

MarkupWatcherHolder :: ~MarkupWatcherHolder()
{
   SetMarkupID(-1);
   _watcher.Reset();
}

void MarkupWatcherHolder :: SetMarkupID(int newID)
{
   if (newID < 0) newID = -1;

   const RefCountableMarkupWatcher * old = _watcher.GetObjectPointer();
   if ((old)&&(newID >= 0)&&(old->GetMarkupID() == static_cast<uint32>(newID))) return;
   if ((old == nullptr)&&(newID < 0)) return;

   if (old) LeaveSharedWatcher(_watcher, this, _sharedWatchers, TableKey(old->GetMarkupID()));
   if (newID < 0) return;

   IAutomationUpdateGateway * g = GetAutomationGateway();
   const uint32 group = _markupGroup, id = static_cast<uint32>(newID);
   JoinSharedWatcher(_watcher, this, _sharedWatchers, TableKey(id), [g, group, id]() {return new (std::nothrow) RefCountableMarkupWatcher(group, id, g);});
}

} // namespace vexa
