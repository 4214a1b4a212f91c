#ifndef VEXA_CONTROLPOINTS_UNIONSETBYTEFORM_H
#define VEXA_CONTROLPOINTS_UNIONSETBYTEFORM_H

// The byte form the address and value unions share: for each member, its
// byte size (uint32), its type code (uint32), then its own bytes; a null
// member is skipped. Members are read back into sets the caller makes from
// their type codes.

#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointSetNesting.h"

namespace vexa {

template <class SetType> tessel::uint32 GetUnionFlattenedSize(const tessel::Queue<tessel::Ref<SetType> > & members)
{
   tessel::uint32 ret = 0;
   for (tessel::uint32 i = 0; i < members.GetNumItems(); i++) if (members[i]) ret += 8 + members[i]->FlattenedSize();
   return ret;
}

// (typeCodeOf)(member) gives the code written for a member.
template <class SetType, class TypeCodeOf> void FlattenUnionMembers(const tessel::Queue<tessel::Ref<SetType> > & members, tessel::uint8 * buffer, TypeCodeOf typeCodeOf)
{
   for (tessel::uint32 i = 0; i < members.GetNumItems(); i++)
   {
      const SetType * member = members[i].GetObjectPointer();
      if (member == nullptr) continue;
      const tessel::uint32 size = member->FlattenedSize();
      WriteLittleEndianUint32(buffer, size);
      WriteLittleEndianUint32(buffer + 4, typeCodeOf(*member));
      member->Flatten(buffer + 8);
      buffer += 8 + size;
   }
}

// Empties (members), then reads the members of the byte form into it, each
// into the set (makeMember)(typeCode) gives. "Error" for a truncated record,
// a member that cannot be made or read, nesting too deep, or no room; the
// members read before stay.
template <class SetType, class MakeMember> tessel::status_t UnflattenUnionMembers(tessel::Queue<tessel::Ref<SetType> > & members, const tessel::uint8 * buffer, tessel::uint32 numBytes, MakeMember makeMember)
{
   members.Clear();

   const SetNestingGuard nesting;
   if (nesting.IsTooDeep()) return tessel::B_ERROR;

   while (numBytes > 0)
   {
      if (numBytes < 8) return tessel::B_ERROR;
      const tessel::uint32 size = ReadLittleEndianUint32(buffer);
      const tessel::uint32 typeCode = ReadLittleEndianUint32(buffer + 4);
      buffer += 8;
      numBytes -= 8;

      tessel::Ref<SetType> member = makeMember(typeCode);
      if ((member.GetObjectPointer() == nullptr) || (size > numBytes)) return tessel::B_ERROR;
      if (member->Unflatten(buffer, size).IsError()) return tessel::B_ERROR;
      if (members.AddTail(std::move(member)) == nullptr) return tessel::B_ERROR;
      buffer += size;
      numBytes -= size;
   }
   return tessel::B_NO_ERROR;
}

} // namespace vexa

#endif
