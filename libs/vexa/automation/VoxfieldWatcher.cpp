#include "vexa/automation/VoxfieldWatcher.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tessel/regex/PathMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/automation/SharedWatcherTable.h"
#include "vexa/controlpoints/LeadingInteger.h"
#include "vexa/settings/DebugFlags.h"

namespace vexa {

using namespace tessel;

namespace {

const int16 AUX_CATEGORY = static_cast<int16>(0x800C);

// Read once per process: the exponent the barycentric weights are raised to.
float ReadBarycentricExponent()
{
   float e = 1.0f;
   Message args;
   if (IsDebugFlagEnabled("bary_power", args))
   {
      String text;
      if (args.FindString("bary_power", 0, text).IsOK())
      {
         e = static_cast<float>(atof(text.Cstr()));
         if (!(e >= 0.0f)) e = 0.0f;
      }
      printf("Using custom bary_power value %f\n", e);
   }
   return e;
}

float GetBarycentricExponent()
{
   static const float exponent = ReadBarycentricExponent();
   return exponent;
}

// The number after the last "/" of (path).
int32 LastClauseNumber(const String & path)
{
   return vexa_private::ParseLeadingInteger(path.Cstr() + path.LastIndexOf('/') + 1);
}

uint64 LinkKey(int32 sourceNodeID, int32 linkID) {return (static_cast<uint64>(static_cast<uint32>(sourceNodeID)) << 32) | static_cast<uint32>(linkID);}

// Link weights and vertex weights only ever add power: a negative or
// undefined one counts as none.
float NonNegative(float v) {return (v > 0.0f) ? v : 0.0f;}

bool IsSpeakerOrDerived(const VexaSpaceNode * n) {return (n) && ((n->GetNodeType() == VEXA_SPACE_NODE_SPEAKER) || (n->GetNodeType() == VEXA_SPACE_NODE_DERIVED));}

const String & NoneName() {static const String s("none"); return s;}
const String & DefaultName() {static const String s("default"); return s;}

} // namespace

VoxfieldWatcher :: VoxfieldWatcher(uint32 voxfieldID, IAutomationUpdateGateway * optGateway)
   : IAutomationSubscriber(optGateway)
   , _voxfieldID(voxfieldID)
   , _contentsValid(false)
   , _resultsDirty(false)
   , _nodeCountsDirty(false)
   , _linkMetaDataDirty(false)
{
   for (uint32 i = 0; i < 5; i++) _nodeTypeCounts[i] = 0;

   if (optGateway)
   {
      const String base = String("default/maps/%1/").Arg(voxfieldID);
      IAutomationUpdateGateway * g = GetAutomationGateway();
      g->BeginGatewayOperationBatch(nullptr);
      if (g->AddAutomationSubscription(base + "nodes/*",   ConstQueryFilterRef(), this, false).IsError()) LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher could not subscribe to nodes of map #%i!\n", static_cast<int>(voxfieldID));
      if (g->AddAutomationSubscription(base + "nodes/*/*", ConstQueryFilterRef(), this, false).IsError()) LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher could not subscribe to links of map #%i!\n", static_cast<int>(voxfieldID));
      if (g->AddAutomationSubscription(base + "sets/*",    ConstQueryFilterRef(), this, false).IsError()) LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher could not subscribe to trisets of map #%i!\n", static_cast<int>(voxfieldID));
      g->EndGatewayOperationBatch(nullptr);
   }
}

VoxfieldWatcher :: ~VoxfieldWatcher()
{
   _changeWatchers.Clear();
}

template <class RecordType, class KeyType> status_t VoxfieldWatcher :: UpdateTable(Hashtable<KeyType, Ref<RecordType> > & table, const KeyType & key, const MessageRef & optArchive, bool & retChanged)
{
   retChanged = false;
   if (optArchive.GetObjectPointer() == nullptr)
   {
      retChanged = table.Remove(key).IsOK();
      return B_NO_ERROR;
   }

   // Restored aside first, so a message that cannot be restored leaves the
   // stored record as it was.
   RecordType fresh;
   TRETURN_ON_ERROR(fresh.SetFromArchive(*optArchive.GetObjectPointer()));

   Ref<RecordType> * existing = table.Get(key);
   if ((existing) && (existing->GetObjectPointer()) && ((*existing)->GetReferenceCount() == 1))
   {
      **existing = fresh;   // patched in place: nobody else sees this record
   }
   else
   {
      // A new entry, or a record still shared with a copy of this map: the
      // update goes into a record of our own so that the copy keeps its own.
      RecordType * made = new (std::nothrow) RecordType(fresh);
      if (made == nullptr) {TWARN_OUT_OF_MEMORY; return B_OUT_OF_MEMORY;}
      const Ref<RecordType> ref(made);
      if (existing) *existing = ref;
               else TRETURN_ON_ERROR(table.Put(key, ref));
   }
   retChanged = true;
   return B_NO_ERROR;
}

void VoxfieldWatcher :: AutomationEntryUpdated(const String & path, const MessageRef & optArchive)
{
   if (path.IsEmpty()) return;

   bool changed = false;
   if ((path.IndexOf("nodes") >= 0))
   {
      const uint32 depth = GetPathDepth(path.Cstr());
      if (depth == 5)
      {
         const int32 nodeID = LastClauseNumber(path);
         if (UpdateTable(_nodes, nodeID, optArchive, changed).IsError()) {LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher:  Error storing %s #%i\n", "node", static_cast<int>(nodeID)); return;}
         if (changed) _resultsDirty = _nodeCountsDirty = true;
      }
      else if (depth == 6)
      {
         const char * sourceClause = GetPathClause(4, path.Cstr());
         const char * linkClause   = GetPathClause(5, path.Cstr());
         const int32 sourceID = sourceClause ? vexa_private::ParseLeadingInteger(sourceClause) : 0;
         const int32 linkID   = linkClause   ? vexa_private::ParseLeadingInteger(linkClause)   : 0;
         if (UpdateTable(_links, LinkKey(sourceID, linkID), optArchive, changed).IsError()) {LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher:  Error storing %s #%i\n", "link", static_cast<int>(linkID)); return;}
         if (changed) _linkMetaDataDirty = _resultsDirty = true;
      }
   }
   else if ((path.IndexOf("sets") >= 0))
   {
      const int32 trisetID = LastClauseNumber(path);
      if (UpdateTable(_trisets, trisetID, optArchive, changed).IsError()) {LogTime(TESSEL_LOG_ERROR, "VoxfieldWatcher:  Error storing %s #%i\n", "triset", static_cast<int>(trisetID)); return;}
      if (changed) _resultsDirty = true;
   }
}

void VoxfieldWatcher :: AutomationUpdateBatchEnding()
{
   _contentsValid = true;
   EnsureMetaDataUpdated();
}

void VoxfieldWatcher :: AutomationGatewayConnectionStateChanged()
{
   _resultsDirty = false;
   _nodes.Clear();
   _trisets.Clear();
   _links.Clear();
   _matrixRowCache.Clear();
   _trisetNameCache.Clear();
   _nodeCountsDirty = _linkMetaDataDirty = true;
   _contentsValid = false;
   EnsureMetaDataUpdated();
}

void VoxfieldWatcher :: EnsureMetaDataUpdated() const
{
   if (_nodeCountsDirty)
   {
      _nodeCountsDirty = false;
      for (uint32 i = 0; i < 5; i++) _nodeTypeCounts[i] = 0;
      for (HashtableIterator<int32, Ref<VexaSpaceNode> > iter(_nodes, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const uint32 type = static_cast<uint32>(iter.GetValue()->GetNodeType());
         if (type <= 4) _nodeTypeCounts[type]++;
      }
   }

   if (_linkMetaDataDirty)
   {
      _linkMetaDataDirty = false;
      _virtualLinkMetaData.Clear();
      _derivedLinkMetaData.Clear();
      for (HashtableIterator<uint64, Ref<VexaSpaceLink> > iter(_links, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const int32 sourceID = static_cast<int32>(iter.GetKey() >> 32);
         const Ref<VexaSpaceNode> * source = _nodes.Get(sourceID);
         if (source == nullptr) continue;
         const int32 type = (*source)->GetNodeType();
         if ((type != VEXA_SPACE_NODE_VIRTUAL)&&(type != VEXA_SPACE_NODE_DERIVED)) continue;

         LinkMetaData * md = ((type == VEXA_SPACE_NODE_VIRTUAL) ? _virtualLinkMetaData : _derivedLinkMetaData).GetOrPut(sourceID);
         if ((md)&&(md->_linkIDs.AddTail(static_cast<int32>(iter.GetKey() & 0xFFFFFFFF)))) md->_totalWeight += NonNegative(iter.GetValue()->GetWeight());
      }
   }

   if (_resultsDirty)
   {
      _resultsDirty = false;
      _matrixRowCache.Clear();
      _trisetNameCache.Clear();
      // A holder may leave or join during its call; the iterator copes.
      for (HashtableIterator<IVoxfieldChangeWatcher *, Void> iter(_changeWatchers); iter.HasData(); iter++) iter.GetKey()->VoxfieldContentsChanged();
   }
}

status_t VoxfieldWatcher :: CopyVoxfieldContentsFrom(const VoxfieldWatcher & other)
{
   if (&other != this)
   {
      _nodes = other._nodes;
      if (_nodes.GetNumItems() != other._nodes.GetNumItems()) {_nodes.Clear(); return B_ERROR;}
      _trisets = other._trisets;
      if (_trisets.GetNumItems() != other._trisets.GetNumItems()) {_trisets.Clear(); return B_ERROR;}
      _links = other._links;
      if (_links.GetNumItems() != other._links.GetNumItems()) {_links.Clear(); return B_ERROR;}

      _linkMetaDataDirty = other._linkMetaDataDirty;
      if (_linkMetaDataDirty == false)
      {
         _virtualLinkMetaData = other._virtualLinkMetaData;
         _derivedLinkMetaData = other._derivedLinkMetaData;
         if ((_virtualLinkMetaData.GetNumItems() != other._virtualLinkMetaData.GetNumItems())||(_derivedLinkMetaData.GetNumItems() != other._derivedLinkMetaData.GetNumItems())) _linkMetaDataDirty = true;
      }
   }

   _nodeCountsDirty = other._nodeCountsDirty;
   if (_nodeCountsDirty == false) for (uint32 i = 0; i < 5; i++) _nodeTypeCounts[i] = other._nodeTypeCounts[i];
   _matrixRowCache.Clear();
   _resultsDirty = true;
   return B_NO_ERROR;
}

uint32 VoxfieldWatcher :: CalculateChecksum() const
{
   uint32 ret = 0;
   for (HashtableIterator<int32, Ref<VexaSpaceNode> > iter(_nodes, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)    ret += static_cast<uint32>(iter.GetKey()) + iter.GetValue()->CalculateChecksum();
   for (HashtableIterator<int32, Ref<VexaTriset> > iter(_trisets, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)     ret += static_cast<uint32>(iter.GetKey()) + iter.GetValue()->CalculateChecksum();
   for (HashtableIterator<uint64, Ref<VexaSpaceLink> > iter(_links, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)   ret += static_cast<uint32>(iter.GetKey() & 0xFFFFFFFF) + iter.GetValue()->CalculateChecksum();
   return ret;
}

void VoxfieldWatcher :: PrintToStream() const
{
   for (HashtableIterator<int32, Ref<VexaSpaceNode> > iter(_nodes, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      printf("  %s ID=%u: ", "SpaceNode", static_cast<unsigned>(iter.GetKey()));
      iter.GetValue()->PrintToStream();
   }
   for (HashtableIterator<int32, Ref<VexaTriset> > iter(_trisets, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      printf("  %s ID=%u: ", "Triset", static_cast<unsigned>(iter.GetKey()));
      iter.GetValue()->PrintToStream();
   }
   for (HashtableIterator<uint64, Ref<VexaSpaceLink> > iter(_links, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      printf("  %s ID=%u: ", "SpaceLink", static_cast<unsigned>(iter.GetKey() & 0xFFFFFFFF));
      iter.GetValue()->PrintToStream();
   }
}

// ---- Position queries

bool VoxfieldWatcher :: TrisetContainsPoint(const VexaTriset & triset, const Point & position, float * optWeights) const
{
   const Ref<VexaSpaceNode> * a = _nodes.Get(triset.GetNodeID(0));
   const Ref<VexaSpaceNode> * b = _nodes.Get(triset.GetNodeID(1));
   const Ref<VexaSpaceNode> * c = _nodes.Get(triset.GetNodeID(2));
   if ((a == nullptr)||(b == nullptr)||(c == nullptr)) return false;

   const float xA = (*a)->GetPosition().x(), yA = (*a)->GetPosition().y();
   const float xB = (*b)->GetPosition().x(), yB = (*b)->GetPosition().y();
   const float xC = (*c)->GetPosition().x(), yC = (*c)->GetPosition().y();
   const float px = position.x(), py = position.y();

   if (((xA == xB)&&(xB == xC))||((yA == yB)&&(yB == yC))) return false;

   const float d = ((yB - yC) * xA + xB * (yC - yA)) + (yA - yB) * xC;
   if (d == 0.0f) return false;

   const float margin = 0.001f;
   const float minX = std::fmin(xA, std::fmin(xB, xC)), maxX = std::fmax(xA, std::fmax(xB, xC));
   const float minY = std::fmin(yA, std::fmin(yB, yC)), maxY = std::fmax(yA, std::fmax(yB, yC));
   if (!((minX - margin <= px)&&(px <= maxX + margin))) return false;
   if (!((minY - margin <= py)&&(py <= maxY + margin))) return false;

   const float s = 1000.0f / d;
   const float wA = (((xB == xC)&&(px == xB))||((yB == yC)&&(py == yB))) ? 0.0f : (((yB - yC) * px + xB * (yC - py)) + (py - yB) * xC) * s;
   const float wB = (((xA == px)&&(px == xC))||((yA == py)&&(py == yC))) ? 0.0f : (((py - yC) * xA + px * (yC - yA)) + (yA - py) * xC) * s;
   const float wC = 1000.0f - (wA + wB);

   if (!((wA >= -0.001f)&&(wB >= -0.001f)&&(wC >= -0.001f))) return false;

   if (optWeights)
   {
      // A position within the tolerance outside an edge weighs 0 there, not
      // slightly less: the weights are shares of the source's power.
      const float w[3] = {NonNegative(wA), NonNegative(wB), NonNegative(wC)};
      const float e = GetBarycentricExponent();
      if (e == 1.0f) for (uint32 i = 0; i < 3; i++) optWeights[i] = w[i];
      else
      {
         float q[3];
         for (uint32 i = 0; i < 3; i++) q[i] = std::pow(w[i] / 1000.0f, e);
         const float sum = q[0] + q[1] + q[2];
         for (uint32 i = 0; i < 3; i++) optWeights[i] = (sum > 0.0f) ? q[i] * (1000.0f / sum) : 0.0f;
      }
   }
   return true;
}

const VoxfieldWatcher::TrisetNameLookupResult * VoxfieldWatcher :: GetTrisetNameLookupResult(const Point & position, int16 bus, int32 hintID) const
{
   EnsureMetaDataUpdated();

   const TrisetNameLookupResult * cached = _trisetNameCache.Get(bus);
   if ((cached)&&(cached->_position == position)) return cached;

   TrisetNameLookupResult result;
   result._position = position;

   const Ref<VexaTriset> * hinted = _trisets.Get(hintID);
   if ((hinted)&&(TrisetContainsPoint(**hinted, position, result._weights)))
   {
      result._name    = (*hinted)->GetName();
      result._trisetID = hintID;
      TrisetNameLookupResult * stored = _trisetNameCache.PutAndGet(bus, result);
      if (stored) return stored;
   }

   for (HashtableIterator<int32, Ref<VexaTriset> > iter(_trisets, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (TrisetContainsPoint(*iter.GetValue(), position, result._weights))
      {
         result._name     = iter.GetValue()->GetName();
         result._trisetID = iter.GetKey();
         TrisetNameLookupResult * stored = _trisetNameCache.PutAndGet(bus, result);
         if (stored) return stored;
      }
   }

   result = TrisetNameLookupResult();
   result._position = position;
   return _trisetNameCache.PutAndGet(bus, result);
}

const String & VoxfieldWatcher :: GetTrisetNameForPosition(const Point & position, int16 bus, int32 & trisetID) const
{
   const TrisetNameLookupResult * r = GetTrisetNameLookupResult(position, bus, trisetID);
   if (r == nullptr) {trisetID = -1; return NoneName();}

   trisetID = r->_trisetID;
   if (r->_trisetID < 0) return NoneName();
   return r->_name.IsEmpty() ? DefaultName() : r->_name;
}

float VoxfieldWatcher :: GetMatrixLinearValueForPosition(const Point & position, float divergence, int16 category, int16 bus, int16 output, int32 & trisetID) const
{
   const LookupResult * row = _matrixRowCache.Get(bus);
   if ((row == nullptr)||(row->_position != position)||(row->_divergence != divergence))
   {
      const TrisetNameLookupResult * found = GetTrisetNameLookupResult(position, bus, trisetID);

      LookupResult fresh;
      fresh._position   = position;
      fresh._divergence = divergence;
      if (found)
      {
         for (uint32 i = 0; i < 3; i++) fresh._weights[i] = found->_weights[i];
         fresh._trisetID = found->_trisetID;
      }

      LookupResult * stored = _matrixRowCache.PutAndGet(bus, fresh);
      if (stored == nullptr) {trisetID = -1; return 0.0f;}
      if (found) CalculateMatrixRow(*stored);
      row = stored;
   }

   trisetID = row->_trisetID;
   const Hashtable<int16, float> & gains = (category == AUX_CATEGORY) ? row->_auxGains : row->_outputGains;
   return gains.GetWithDefault(output);
}

void VoxfieldWatcher :: AddPower(int32 nodeID, float power) const
{
   float * p = _nodePowers.GetOrPut(nodeID, 0.0f);
   if (p) *p += power;
}

void VoxfieldWatcher :: CalculateMatrixRow(LookupResult & row) const
{
   row._auxGains.Clear();
   row._outputGains.Clear();

   const Ref<VexaTriset> * trisetRef = _trisets.Get(row._trisetID);
   if (trisetRef == nullptr) return;
   const VexaTriset & triset = **trisetRef;

   // A divergence outside 0..1 would take power from the vertices or give
   // them more than the whole source.
   const float divergence = (row._divergence > 1.0f) ? 1.0f : NonNegative(row._divergence);

   // The divergent part of the source goes to every Speaker evenly.
   const uint32 numSpeakers = _nodeTypeCounts[VEXA_SPACE_NODE_SPEAKER];
   if ((numSpeakers > 0)&&(divergence > 0.0f))
   {
      const float share = divergence * 1000.0f / static_cast<float>(numSpeakers);
      for (HashtableIterator<int32, Ref<VexaSpaceNode> > iter(_nodes, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const VexaSpaceNode & n = *iter.GetValue();
         if ((n.GetNodeType() == VEXA_SPACE_NODE_SPEAKER)&&(n.GetOutput() >= 0)) AddPower(iter.GetKey(), share);
      }
   }

   // The rest goes to the triset's vertices by their weights; Silent
   // vertices take their share out of play.
   float weights[3];
   const VexaSpaceNode * vertices[3];
   float remaining = 1000.0f;
   uint32 k = 0;
   for (uint32 i = 0; i < 3; i++)
   {
      weights[i] = NonNegative(row._weights[i]);
      const Ref<VexaSpaceNode> * n = _nodes.Get(triset.GetNodeID(i));
      vertices[i] = n ? n->GetObjectPointer() : nullptr;
      if (vertices[i] == nullptr) continue;
      if (vertices[i]->GetNodeType() == VEXA_SPACE_NODE_SILENT) remaining -= weights[i];
                                                            else k++;
   }

   if (k > 0)
   {
      const float scale = ((k == 3) ? 1.0f : remaining * 0.001f) * (1.0f - divergence);
      for (uint32 i = 0; i < 3; i++)
      {
         const VexaSpaceNode * v = vertices[i];
         if (v == nullptr) continue;
         const int32 vertexID = triset.GetNodeID(i);
         const float c = weights[i] * scale;
         if (v->GetNodeType() == VEXA_SPACE_NODE_SPEAKER) AddPower(vertexID, c);
         else if (v->GetNodeType() == VEXA_SPACE_NODE_VIRTUAL)
         {
            const LinkMetaData * md = _virtualLinkMetaData.Get(vertexID);
            if ((md == nullptr)||(!(md->_totalWeight > 0.0f))||(md->_linkIDs.IsEmpty())) continue;
            const float cPrime = c / md->_totalWeight;
            for (int32 j = static_cast<int32>(md->_linkIDs.GetNumItems()) - 1; j >= 0; j--)
            {
               const Ref<VexaSpaceLink> * link = _links.Get(LinkKey(vertexID, md->_linkIDs[j]));
               if (link == nullptr) continue;
               const int32 targetID = (*link)->GetTargetSpeaker();
               const Ref<VexaSpaceNode> * target = _nodes.Get(targetID);
               if ((target)&&(IsSpeakerOrDerived(target->GetObjectPointer()))) AddPower(targetID, NonNegative((*link)->GetWeight()) * cPrime);
            }
         }
      }
   }

   // Derived nodes take a weighted part of the power of the nodes they link to.
   for (HashtableIterator<int32, LinkMetaData> iter(_derivedLinkMetaData, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const int32 derivedID = iter.GetKey();
      const LinkMetaData & md = iter.GetValue();
      for (int32 j = static_cast<int32>(md._linkIDs.GetNumItems()) - 1; j >= 0; j--)
      {
         const Ref<VexaSpaceLink> * link = _links.Get(LinkKey(derivedID, md._linkIDs[j]));
         if (link == nullptr) continue;
         const float * targetPower = _nodePowers.Get((*link)->GetTargetSpeaker());
         if (targetPower) AddPower(derivedID, (*targetPower) * NonNegative((*link)->GetWeight()));
      }
   }

   // Powers land on the nodes' outputs; shares on one output add.
   for (HashtableIterator<int32, float> iter(_nodePowers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const Ref<VexaSpaceNode> * nRef = _nodes.Get(iter.GetKey());
      const VexaSpaceNode * n = nRef ? nRef->GetObjectPointer() : nullptr;
      if ((!IsSpeakerOrDerived(n))||(n->GetOutput() < 0)) continue;
      const float atten = n->GetAttenuation();
      const float f = (atten > -90.0f) ? std::pow(10.0f, atten / 10.0f) : 0.0f;   // a power ratio; NaN silences
      Hashtable<int16, float> & table = (n->GetOutputCategory() == AUX_CATEGORY) ? row._auxGains : row._outputGains;
      float * g = table.GetOrPut(n->GetOutput(), 0.0f);
      if (g) *g += (iter.GetValue() / 1000.0f) * f;
   }
   _nodePowers.Clear();

   // Gains are amplitude factors within 0..1: never a boost, never NaN.
   for (uint32 t = 0; t < 2; t++)
   {
      Hashtable<int16, float> & table = (t == 0) ? row._auxGains : row._outputGains;
      for (HashtableIterator<int16, float> iter(table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const float g = std::sqrt(NonNegative(iter.GetValue()));
         iter.GetValue() = (g < 1.0f) ? g : 1.0f;
      }
   }
}

// ---- Holder

VoxfieldWatcherHolder :: VoxfieldWatcherHolder(IAutomationUpdateGateway * optGateway, VoxfieldWatcherTable * optSharedWatchers)
   : IAutomationSubscriber(optGateway)
   , _sharedWatchers(optSharedWatchers)
{
   // empty
}

VoxfieldWatcherHolder :: ~VoxfieldWatcherHolder()
{
   SetVoxfieldID(-1);
   _watcher.Reset();
}

void VoxfieldWatcherHolder :: Init(IAutomationUpdateGateway * optGateway, VoxfieldWatcherTable * optSharedWatchers)
{
   _sharedWatchers = optSharedWatchers;
   SetAutomationGateway(optGateway);
}

void VoxfieldWatcherHolder :: Reset()
{
   SetVoxfieldID(-1);
   SetAutomationGateway(nullptr);
}

void VoxfieldWatcherHolder :: SetVoxfieldID(int32 newID)
{
   if (newID < 0) newID = -1;

   const RefCountableVoxfieldWatcher * old = _watcher.GetObjectPointer();
   if ((old)&&(static_cast<int32>(old->GetVoxfieldID()) == newID)) return;
   if ((old == nullptr)&&(newID < 0)) return;

   if (old) LeaveSharedWatcher(_watcher, static_cast<IVoxfieldChangeWatcher *>(this), _sharedWatchers, old->GetVoxfieldID());
   if (newID < 0) return;

   IAutomationUpdateGateway * g = GetAutomationGateway();
   const uint32 id = static_cast<uint32>(newID);
   JoinSharedWatcher(_watcher, static_cast<IVoxfieldChangeWatcher *>(this), _sharedWatchers, id, [g, id]() {return new (std::nothrow) RefCountableVoxfieldWatcher(id, g);});
}

const String & VoxfieldWatcherHolder :: GetTrisetNameForPosition(const Point & position, int16 bus, int32 & trisetID) const
{
   if (_watcher.GetObjectPointer() == nullptr) return NoneName();
   return _watcher->GetTrisetNameForPosition(position, bus, trisetID);
}

} // namespace vexa
