#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/TapeloftDeckData.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/norm/TimeCodeDisplayNormalizers.h"
#include "vexa/osc/OSCTextParsingFunctions.h"

namespace vexa {

using namespace tessel;

static uint32 HashBytes(const void * p, uint32 n) {return CalculateHashCode(p, n, 0);}
static uint32 HashText(const String & s) {return HashBytes(s.Cstr(), s.Length());}
static uint32 HashInt64(int64 v) {return HashBytes(&v, sizeof(v));}
static uint32 HashFloat(float f) {if (f == 0.0f) f = 0.0f; return HashBytes(&f, sizeof(f));}

String TapeloftDeckData::GetOnRecallActionString(uint32 a)
{
   static const char * const names[] = {"Continue", "Stop", "Play", "PlayNow", "Record", "RecordNow", "PlayFromTop", "RecordFromTop"};
   return (a < 8) ? names[a] : "???";
}

String TapeloftDeckData::GetOnCompleteActionString(uint32 a)
{
   static const char * const names[] = {"Stop", "Pause", "ClearDeck", "DisableDeck", "Continue", "ResetDeck", "ContinueFromTop"};
   return (a < 7) ? names[a] : "???";
}

String TapeloftDeckData::GetOnTimeCodeCompleteActionString(uint32 a)
{
   static const char * const names[] = {"Continue", "Rewind"};
   return (a < 2) ? names[a] : "???";
}

static status_t SaveRangeSet(Message & archive, const char * name, const IndexRangeSet & set)
{
   if (set.IsEmpty()) return B_NO_ERROR;
   std::vector<uint8> bytes(set.FlattenedSize());
   set.Flatten(bytes.data());
   return archive.AddData(name, B_RAW_TYPE, bytes.data(), static_cast<uint32>(bytes.size()));
}

static bool LoadRangeSet(const Message & archive, const char * name, IndexRangeSet & set)
{
   const void * data;
   uint32 n;
   return (archive.FindData(name, B_RAW_TYPE, 0, &data, &n).IsOK()) && (set.Unflatten(static_cast<const uint8 *>(data), n).IsOK());
}

status_t TapeloftDeckData::SaveToArchive(Message & archive) const
{
   if (SubcueData::SaveToArchive(archive).IsError()) return B_ERROR;

   status_t ret;
   if (_enabled == false)              ret |= archive.AddBool(TAPELOFT_DECK_KEY_ENABLED, false);
   if (_onRecallAction != TAPELOFT_ON_RECALL_PLAY_FROM_TOP) ret |= archive.AddInt32(TAPELOFT_DECK_KEY_ON_RECALL, _onRecallAction);
   if (_onCompleteAction != 0)         ret |= archive.AddInt32(TAPELOFT_DECK_KEY_ON_COMPLETE, _onCompleteAction);
   if (_onTimeCodeCompleteAction != 0) ret |= archive.AddInt32(TAPELOFT_DECK_KEY_ON_TC_COMPLETE, _onTimeCodeCompleteAction);
   if (_onCompleteCommand.HasChars())  ret |= archive.AddString(TAPELOFT_DECK_KEY_ON_COMPLETE_CMD, _onCompleteCommand);
   if (_deckPlayOffset != 0)           ret |= archive.AddInt64(TAPELOFT_DECK_KEY_PLAY_OFFSET, _deckPlayOffset);
   if (_deckRecallPosition != 0)       ret |= archive.AddInt64(TAPELOFT_DECK_KEY_RECALL_POSITION, _deckRecallPosition);
   if (_lockToTimeCode)                ret |= archive.AddBool(TAPELOFT_DECK_KEY_LOCK_TO_TC, true);
   if (_timeCodeStart != 0)            ret |= archive.AddInt64(TAPELOFT_DECK_KEY_TC_START, _timeCodeStart);
   if (_anyDeck)                       ret |= archive.AddBool(TAPELOFT_DECK_KEY_ANY_DECK, true);
   if (_gentleUpdates)                 ret |= archive.AddBool(TAPELOFT_DECK_KEY_GENTLE_UPDATES, true);
   if (_deckKey.HasChars())            ret |= archive.AddString(TAPELOFT_DECK_KEY_DECK_KEY, _deckKey);
   if (_trim != 0.0f)                  ret |= archive.AddFloat(TAPELOFT_DECK_KEY_TRIM, _trim);
   if (_fadeTimeMicros != 0)           ret |= archive.AddInt32(TAPELOFT_DECK_KEY_FADE_TIME, _fadeTimeMicros);
   if (ret.IsError()) return B_ERROR;

   if ((SaveRangeSet(archive, TAPELOFT_DECK_KEY_UNITS, _units).IsError()) || (SaveRangeSet(archive, TAPELOFT_DECK_KEY_DECKS, _decks).IsError())) return B_ERROR;

   TapeloftDeckEntryTable sorted(_entries);
   if (sorted.GetNumItems() != _entries.GetNumItems()) return B_ERROR;
   sorted.SortByKey();
   for (auto it = sorted.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      MessageRef m = GetMessageFromPool(0);
      if ((m.GetObjectPointer() == nullptr) || (it.GetValue()->SaveToArchive(*m.GetObjectPointer()).IsError())) return B_ERROR;
      if ((m.GetObjectPointer()->AddInt16(TAPELOFT_DECK_KEY_ENTRY_ID, static_cast<int16>(it.GetKey())).IsError()) || (archive.AddMessage(TAPELOFT_DECK_KEY_ENTRY, m).IsError())) return B_ERROR;
   }

   return AutoSelectState::SaveToArchive(archive);
}

status_t TapeloftDeckData::SetFromArchive(const Message & archive, bool flag)
{
   if (SubcueData::SetFromArchive(archive, flag).IsError()) return B_ERROR;
   _entries.Clear();

   const String * s;
   bool b;
   _enabled                  = (archive.FindBool(TAPELOFT_DECK_KEY_ENABLED, 0, b).IsOK()) ? b : true;
   if (archive.FindInt32(TAPELOFT_DECK_KEY_ON_RECALL, 0, _onRecallAction).IsError())            _onRecallAction = TAPELOFT_ON_RECALL_PLAY_FROM_TOP;
   if (archive.FindInt32(TAPELOFT_DECK_KEY_ON_COMPLETE, 0, _onCompleteAction).IsError())        _onCompleteAction = 0;
   if (archive.FindInt32(TAPELOFT_DECK_KEY_ON_TC_COMPLETE, 0, _onTimeCodeCompleteAction).IsError()) _onTimeCodeCompleteAction = 0;
   _onCompleteCommand        = (archive.FindString(TAPELOFT_DECK_KEY_ON_COMPLETE_CMD, 0, &s).IsOK()) ? *s : String();
   if (archive.FindInt64(TAPELOFT_DECK_KEY_PLAY_OFFSET, 0, _deckPlayOffset).IsError())         _deckPlayOffset = 0;
   if (archive.FindInt64(TAPELOFT_DECK_KEY_RECALL_POSITION, 0, _deckRecallPosition).IsError()) _deckRecallPosition = 0;
   _lockToTimeCode           = (archive.FindBool(TAPELOFT_DECK_KEY_LOCK_TO_TC, 0, b).IsOK()) ? b : false;
   if (archive.FindInt64(TAPELOFT_DECK_KEY_TC_START, 0, _timeCodeStart).IsError())             _timeCodeStart = 0;
   _anyDeck                  = (archive.FindBool(TAPELOFT_DECK_KEY_ANY_DECK, 0, b).IsOK()) ? b : false;
   _gentleUpdates            = (archive.FindBool(TAPELOFT_DECK_KEY_GENTLE_UPDATES, 0, b).IsOK()) ? b : false;
   _deckKey                  = (archive.FindString(TAPELOFT_DECK_KEY_DECK_KEY, 0, &s).IsOK()) ? *s : String();
   if (archive.FindFloat(TAPELOFT_DECK_KEY_TRIM, 0, _trim).IsError())                          _trim = 0.0f;
   if (archive.FindInt32(TAPELOFT_DECK_KEY_FADE_TIME, 0, _fadeTimeMicros).IsError())           _fadeTimeMicros = 0;

   if (LoadRangeSet(archive, TAPELOFT_DECK_KEY_UNITS, _units) == false)
   {
      _units.Clear();
      (void) _units.AddRange(IndexRange(0));
   }
   if (LoadRangeSet(archive, TAPELOFT_DECK_KEY_DECKS, _decks) == false) _decks.Clear();

   MessageRef sub;
   for (uint32 i=0; archive.FindMessage(TAPELOFT_DECK_KEY_ENTRY, i, sub).IsOK(); i++)
   {
      TapeloftDeckEntryRef entry(new (std::nothrow) TapeloftDeckEntry);
      if (entry.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
      int16 id16;
      int8 id8;
      int32 id;
           if (sub.GetObjectPointer()->FindInt16(TAPELOFT_DECK_KEY_ENTRY_ID, 0, id16).IsOK()) id = id16;
      else if (sub.GetObjectPointer()->FindInt8(TAPELOFT_DECK_KEY_ENTRY_ID, 0, id8).IsOK())   id = id8;
      else continue;
      if (id < 0) continue;
      if (entry->SetFromArchive(*sub.GetObjectPointer()).IsError()) continue;
      if (_entries.Put(static_cast<uint16>(id), entry).IsError()) TWARN_OUT_OF_MEMORY;
   }

   return AutoSelectState::SetFromArchive(archive);
}

uint32 TapeloftDeckData::CalculateChecksum() const
{
   uint32 ret = AutoSelectState::CalculateChecksum();
   ret += (_enabled ? 1 : 0) + static_cast<uint32>(_onRecallAction) + static_cast<uint32>(_onCompleteAction);
   ret += static_cast<uint32>(_onTimeCodeCompleteAction);   // stored, so a change of it must show as a change of the subcue
   ret += HashText(_onCompleteCommand);
   ret += HashInt64(_deckPlayOffset) + HashInt64(_deckRecallPosition) + HashInt64(_timeCodeStart);
   ret += (_lockToTimeCode ? 1 : 0);
   for (uint32 i=0; i<_units.GetNumRanges(); i++) ret += _units.GetRangeAt(i).GetRangeWord();
   for (uint32 i=0; i<_decks.GetNumRanges(); i++) ret += _decks.GetRangeAt(i).GetRangeWord();
   ret += (_anyDeck ? 1 : 0) + (_gentleUpdates ? 1 : 0);
   ret += HashText(_deckKey) + HashFloat(_trim) + static_cast<uint32>(_fadeTimeMicros);
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++) ret += it.GetKey() + it.GetValue()->CalculateChecksum();
   return ret;
}

String TapeloftDeckData::ToString() const
{
   char buf[512];
   snprintf(buf, sizeof(buf), "DeckEnabled=%i OnRecall=%s OnComplete=%s OnTCComplete=%s DeckPlayOffset=%s Trim=%.02f FadeTime=%iuS Units=[",
            _enabled ? 1 : 0, GetOnRecallActionString(static_cast<uint32>(_onRecallAction)).Cstr(), GetOnCompleteActionString(static_cast<uint32>(_onCompleteAction)).Cstr(),
            GetOnTimeCodeCompleteActionString(static_cast<uint32>(_onTimeCodeCompleteAction)).Cstr(), NanosecondSMPTEToString(_deckPlayOffset, 2).Cstr(), static_cast<double>(_trim), static_cast<int>(_fadeTimeMicros));
   String ret = buf;
   ret += _units.ToString(true, true);
   ret += "] ";
   if (_onCompleteCommand.HasChars())
   {
      ret += "OnCCmd=[";
      ret += SanitizeBrackets(_onCompleteCommand);
      ret += "] ";
   }
   ret += "Decks=[";
   ret += _decks.ToString(true, true);
   ret += "]\n";
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      ret += String("%1. ").Arg(static_cast<unsigned>(it.GetKey()), "%u");
      ret += it.GetValue()->ToString();
      ret += "\n";
   }
   return ret;
}

String TapeloftDeckData::GetSuggestedTitle() const
{
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      const String t = it.GetValue()->GetSuggestedTitle();
      if (t.HasChars()) return t;
   }
   return String();
}

static bool IsEnabledCommandTrack(const TapeloftDeckEntry & e) {return (e.IsEnabled()) && (e.GetAction() == TAPELOFT_ACTION_COMMAND);}

SubcueReferenceTable TapeloftDeckData::GetReferences() const
{
   SubcueReferenceTable ret;
   (void) AddTextCommandReferencesForString(_onCompleteCommand, ret);
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      if (IsEnabledCommandTrack(*it.GetValue())) (void) AddTextCommandReferencesForString(it.GetValue()->GetFileName(), ret);
   }
   return ret;
}

static bool ReferencesItem(const String & text, const String & refName, int32 id)
{
   SubcueReferenceTable refs;
   (void) AddTextCommandReferencesForString(text, refs);
   const Queue<int32> * ids = refs.Get(refName);
   return (ids) && (ids->Contains(id));
}

int16 TapeloftDeckData::FindCommandTrackThatReferencesItem(const String & refName, int32 id) const
{
   if (ReferencesItem(_onCompleteCommand, refName, id)) return TAPELOFT_DECK_ON_COMPLETE_COMMAND_TRACK;
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      if ((IsEnabledCommandTrack(*it.GetValue())) && (ReferencesItem(it.GetValue()->GetFileName(), refName, id))) return static_cast<int16>(it.GetKey());
   }
   return -1;
}

int16 TapeloftDeckData::GetNextUnusedEntryID() const
{
   for (int32 id=0; id<=TAPELOFT_DECK_MAX_ENTRY_ID; id++) if (_entries.ContainsKey(static_cast<uint16>(id)) == false) return static_cast<int16>(id);
   return -1;
}

Queue<int16> TapeloftDeckData::GetNextUnusedPlayChannels(uint32 count, int16 firstChannel, bool consecutive) const
{
   Queue<int16> ret;
   const int32 start = (firstChannel < 0) ? 0 : firstChannel;
   if ((start > TAPELOFT_DECK_MAX_CHANNEL) || (count == 0)) return ret;
   for (int32 ch=start; (ch <= TAPELOFT_DECK_MAX_CHANNEL) && (ret.GetNumItems() < count); ch++)
   {
      bool take = true;
      if (consecutive == false)
      {
         for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); (take) && (it.HasData()); it++) if (it.GetValue()->GetPlayChannels().Contains(static_cast<int16>(ch))) take = false;
      }
      if ((take) && (ret.AddTail(static_cast<int16>(ch)) == nullptr)) {TWARN_OUT_OF_MEMORY; break;}
   }
   return ret;
}

// The channel count an entry without a count from the caller needs: one for every sounding action.
static int32 GetDefaultChannelCount(uint8 action) {return DoesTapeloftActionGenerateSound(action) ? 1 : 0;}

void TapeloftDeckData::UpdateSendsAux(TapeloftDeckEntryTable & toPlace, const Hashtable<uint16, int32> & counts, bool useDefaultCounts, int32 modeFilter)
{
   for (auto it = toPlace.GetIterator(); it.HasData(); it++)
   {
      const uint16 id = it.GetKey();
      TapeloftDeckEntryRef entry = it.GetValue();
      TapeloftDeckEntry & e = *entry.GetObjectPointer();
      int32 n;
      if (useDefaultCounts) n = GetDefaultChannelCount(e.GetAction());
      else
      {
         if ((modeFilter >= 0) && (e.GetChannelAssignmentMode() != modeFilter)) continue;
         const int32 * c = counts.Get(id);
         if ((c == nullptr) || (DoesTapeloftActionGenerateSound(e.GetAction()) == false)) continue;
         n = *c;
      }

      Queue<int16> & chans = e.GetPlayChannels();
      if (n < 0) n = 0;
      chans.TruncateToLength(static_cast<uint32>(n));
      if (n > 0)
      {
         if ((e.GetChannelAssignmentMode() == TAPELOFT_CHANNELS_BLOCK) && (chans.HasItems())) chans = GetNextUnusedPlayChannels(static_cast<uint32>(n), chans[0], true);
                                                                                          else chans = GetNextUnusedPlayChannels(static_cast<uint32>(n), 0, false);
      }
      e.SetChannelAssignmentMode(TAPELOFT_CHANNELS_USER);
      if (_entries.Put(id, entry).IsError()) TWARN_OUT_OF_MEMORY;
      (void) toPlace.Remove(id);
   }
}

void TapeloftDeckData::UpdateSends(const Hashtable<uint16, int32> & counts)
{
   // Fixed entries stay in the table and keep later ones off their channels;
   // block requests are placed first, entries without a count last.
   TapeloftDeckEntryTable toPlace;
   for (auto it = _entries.GetIterator(); it.HasData(); it++)
   {
      if (it.GetValue()->GetChannelAssignmentMode() == TAPELOFT_CHANNELS_USER) continue;
      if (toPlace.Put(it.GetKey(), it.GetValue()).IsError()) {TWARN_OUT_OF_MEMORY; return;}
      (void) _entries.Remove(it.GetKey());
   }
   UpdateSendsAux(toPlace, counts, false, TAPELOFT_CHANNELS_BLOCK);
   UpdateSendsAux(toPlace, counts, false, -1);
   UpdateSendsAux(toPlace, counts, true, -1);
}

status_t TapeloftDeckData::SwapPlaybackChannels(int16 unitA, int16 channelA, int16 unitB, int16 channelB)
{
   const bool hasA = _units.Contains(IndexRange(unitA)), hasB = _units.Contains(IndexRange(unitB));
   if ((hasA == false) && (hasB == false)) return B_ERROR;

   bool changed = false;
   for (auto it = _entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      Queue<int16> & chans = it.GetValue()->GetPlayChannels();
      for (uint32 i=0; i<chans.GetNumItems(); i++)
      {
              if (chans[i] == channelA) {chans[i] = channelB; changed = true;}
         else if (chans[i] == channelB) {chans[i] = channelA; changed = true;}
      }
   }
   if (changed == false) return B_ERROR;

   if (hasA != hasB)
   {
      const int16 from = hasA ? unitA : unitB, to = hasA ? unitB : unitA;
      Queue<int16> values;
      if (_units.UnpackValues(values).IsError()) return B_ERROR;
      for (uint32 i=0; i<values.GetNumItems(); i++) if (values[i] == from) values[i] = to;
      if (_units.SetFromUnpacked(values, 0, values.GetNumItems()).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t TapeloftDeckData::AddMoreEntries(const TapeloftDeckEntryTable & entries)
{
   for (auto it = entries.GetIterator(HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      const int16 id = GetNextUnusedEntryID();
      if ((id < 0) || (_entries.Put(static_cast<uint16>(id), it.GetValue()).IsError())) return B_ERROR;
   }
   return B_NO_ERROR;
}

} // end namespace vexa
