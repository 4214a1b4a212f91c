#include <string.h>

#include "tessel/util/HashFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaMarkup.h"

namespace vexa {

using namespace tessel;

static ByteBufferRef CopyOfCells(const ByteBufferRef & cells)
{
   return cells ? GetByteBufferFromPool(cells->GetNumBytes(), cells->GetBuffer()) : ByteBufferRef();
}

VexaMarkup::VexaMarkup(const VexaMarkup & rhs)
   : VexaDBObject(rhs)
   , _firstRow(rhs._firstRow)
   , _firstColumn(rhs._firstColumn)
   , _numColumns(rhs._numColumns)
   , _cells(CopyOfCells(rhs._cells))
{
   // A copy that could not get its buffer has no cells rather than sharing.
   if ((rhs._cells) && (!_cells)) _firstRow = _firstColumn = _numColumns = 0;
}

VexaMarkup & VexaMarkup::operator=(const VexaMarkup & rhs)
{
   if (this != &rhs)
   {
      VexaDBObject::operator=(rhs);
      _firstRow    = rhs._firstRow;
      _firstColumn = rhs._firstColumn;
      _numColumns  = rhs._numColumns;
      _cells       = CopyOfCells(rhs._cells);
      if ((rhs._cells) && (!_cells)) _firstRow = _firstColumn = _numColumns = 0;
   }
   return *this;
}

uint32 VexaMarkup::GetNumRows() const
{
   return ((_numColumns == 0) || (!_cells)) ? 0 : (_cells->GetNumBytes() / (_numColumns * 4u));
}

int64 VexaMarkup::GetCellOffset(uint32 row, uint32 column) const
{
   // Rows and columns are 16-bit numbers; bounds are computed without wrapping.
   const uint32 r = row & 0xFFFF, c = column & 0xFFFF;
   const uint32 numRows = GetNumRows();
   if ((numRows == 0) || (r < _firstRow) || (r >= _firstRow + numRows) || (c < _firstColumn) || (c >= static_cast<uint32>(_firstColumn) + _numColumns)) return -1;
   return 4 * (static_cast<int64>(r - _firstRow) * _numColumns + (c - _firstColumn));
}

CellMarkupInfo VexaMarkup::GetCellMarkupInfo(uint32 row, uint32 column) const
{
   const int64 offset = GetCellOffset(row, column);
   if (offset < 0) return 0;
   const uint8 * p = _cells->GetBuffer() + offset;
   return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) | (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

uint8 * VexaMarkup::GetPixel(uint32 row, uint32 column)
{
   const int64 offset = GetCellOffset(row, column);
   return (offset < 0) ? nullptr : (_cells->GetBuffer() + offset);
}

status_t VexaMarkup::EnsurePixelRepresented(uint32 row, uint32 column)
{
   if ((_cells) && (_cells->GetNumBytes() > 0) && (GetCellOffset(row, column) >= 0)) return B_NO_ERROR;

   const uint32 r = row & 0xFFFF, c = column & 0xFFFF;
   uint32 newFirstRow = r, newFirstColumn = c, endRow = r + 1, endColumn = c + 1;
   const uint32 numRows = GetNumRows();
   if ((_cells) && (numRows > 0))
   {
      newFirstRow    = (r < _firstRow) ? r : _firstRow;
      newFirstColumn = (c < _firstColumn) ? c : _firstColumn;
      endRow         = (r + 1 > _firstRow + numRows) ? (r + 1) : (_firstRow + numRows);
      endColumn      = (c + 1 > static_cast<uint32>(_firstColumn) + _numColumns) ? (c + 1) : (_firstColumn + _numColumns);
   }
   const uint32 newNumRows = endRow - newFirstRow, newNumColumns = endColumn - newFirstColumn;
   if (newNumColumns > 0xFFFF) return B_ERROR;   // one more column than a 16-bit count can say
   const uint64 numBytes = 4ULL * newNumRows * newNumColumns;
   if (numBytes > VEXA_MARKUP_MAX_GRID_BYTES) return B_ERROR;

   ByteBufferRef grown = GetByteBufferFromPool(static_cast<uint32>(numBytes));
   if (!grown) return B_ERROR;
   memset(grown->GetBuffer(), 0, static_cast<size_t>(numBytes));
   if ((_cells) && (numRows > 0))
   {
      for (uint32 i = 0; i < numRows; i++)
      {
         const uint8 * from = _cells->GetBuffer() + 4 * (i * _numColumns);
         uint8 * to = grown->GetBuffer() + 4 * ((_firstRow + i - newFirstRow) * newNumColumns + (_firstColumn - newFirstColumn));
         memcpy(to, from, 4 * _numColumns);
      }
   }
   _firstRow    = static_cast<uint16>(newFirstRow);
   _firstColumn = static_cast<uint16>(newFirstColumn);
   _numColumns  = static_cast<uint16>(newNumColumns);
   _cells       = grown;
   return B_NO_ERROR;
}

status_t VexaMarkup::SetCellMarkupInfo(uint32 row, uint32 column, CellMarkupInfo info)
{
   if (EnsurePixelRepresented(row, column).IsError()) return B_ERROR;
   uint8 * p = GetPixel(row, column);
   if (p == nullptr) return B_ERROR;
   p[0] = static_cast<uint8>(info);
   p[1] = static_cast<uint8>(info >> 8);
   p[2] = static_cast<uint8>(info >> 16);
   p[3] = static_cast<uint8>(info >> 24);
   return B_NO_ERROR;
}

bool VexaMarkup::IsTransparent() const
{
   if ((_numColumns == 0) || (!_cells)) return true;
   const uint32 numBytes = _cells->GetNumBytes();
   if ((numBytes < _numColumns * 4u) || (numBytes < 4)) return true;
   const uint8 * p = _cells->GetBuffer();
   for (uint32 i = 0; i < numBytes; i++) if (p[i] != 0) return false;
   return true;
}

void VexaMarkup::Clear()
{
   _firstRow = _firstColumn = _numColumns = 0;
   _cells.Reset();
}

status_t VexaMarkup::SaveToArchive(Message & archive) const
{
   const status_t ret = VexaDBObject::SaveToArchive(archive);
   if (ret.IsError()) return ret;
   if (IsTransparent()) return B_NO_ERROR;

   ByteBufferRef compressed = DeflateByteBuffer(*_cells, 9, 0, 0);
   if ((!compressed) || (archive.AddFlat(VEXA_MARKUP_KEY_BITMAP, compressed).IsError())) return B_ERROR;
   const int16 bounds[3] = {static_cast<int16>(_firstRow), static_cast<int16>(_firstColumn), static_cast<int16>(_numColumns)};
   for (int16 b : bounds) if (archive.AddInt16(VEXA_MARKUP_KEY_BOUNDS, b).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t VexaMarkup::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;

   const void * data = nullptr;
   uint32 numBytes = 0;
   _cells.Reset();
   if ((archive.FindData(VEXA_MARKUP_KEY_BITMAP, B_RAW_TYPE, 0, &data, &numBytes).IsOK()) && (numBytes > 0))
   {
      ByteBufferRef cells = InflateByteBuffer(static_cast<const uint8 *>(data), numBytes);
      if ((cells) && (cells->GetNumBytes() <= VEXA_MARKUP_MAX_GRID_BYTES)) _cells = cells;
   }
   _firstRow    = static_cast<uint16>(FindRecordInt16(archive, VEXA_MARKUP_KEY_BOUNDS, 0, 0));
   _firstColumn = static_cast<uint16>(FindRecordInt16(archive, VEXA_MARKUP_KEY_BOUNDS, 0, 1));
   _numColumns  = static_cast<uint16>(FindRecordInt16(archive, VEXA_MARKUP_KEY_BOUNDS, 0, 2));
   return B_NO_ERROR;
}

uint32 VexaMarkup::CalculateChecksum() const
{
   const uint32 cellsHash = _cells ? CalculateHashCode(_cells->GetBuffer(), _cells->GetNumBytes(), 0) : 0;
   return VexaDBObject::CalculateChecksum() + _firstRow + _firstColumn + _numColumns + cellsHash;
}

bool VexaMarkup::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaMarkup * m = dynamic_cast<const VexaMarkup *>(&rhs);
   if ((m == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((_firstRow != m->_firstRow) || (_firstColumn != m->_firstColumn) || (_numColumns != m->_numColumns)) return false;
   if ((!_cells) || (!m->_cells)) return (!_cells) && (!m->_cells);
   return (_cells->GetNumBytes() == m->_cells->GetNumBytes()) && (memcmp(_cells->GetBuffer(), m->_cells->GetBuffer(), _cells->GetNumBytes()) == 0);
}

String VexaMarkup::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" firstRow=%1, firstCol=%2, numCols=%3, bitmapWords=%4",
      {UnsignedText(_firstRow), UnsignedText(_firstColumn), UnsignedText(_numColumns), UnsignedText(_cells ? (_cells->GetNumBytes() / 4) : 0)});
}

status_t VexaDriveInfo::SaveToArchive(Message & archive) const
{
   const uint64 sizes[3] = {_driveSize, _bytesUsed, _bytesAvailable};
   for (uint64 s : sizes) if (archive.AddInt64(VEXA_DRIVE_INFO_KEY_SIZES, static_cast<int64>(s)).IsError()) return B_ERROR;

   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_mountPoint.HasChars())     ret |= archive.AddString(VEXA_DRIVE_INFO_KEY_MOUNT_POINT, _mountPoint);
   if (_status.HasChars())         ret |= archive.AddString(VEXA_DRIVE_INFO_KEY_STATUS, _status);
   if (_fileSystemType.HasChars()) ret |= archive.AddString(VEXA_DRIVE_INFO_KEY_FS_TYPE, _fileSystemType);
   return ret;
}

status_t VexaDriveInfo::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _mountPoint     = FindRecordString(archive, VEXA_DRIVE_INFO_KEY_MOUNT_POINT);
   _status         = FindRecordString(archive, VEXA_DRIVE_INFO_KEY_STATUS);
   _fileSystemType = FindRecordString(archive, VEXA_DRIVE_INFO_KEY_FS_TYPE);
   _driveSize      = static_cast<uint64>(FindRecordInt64(archive, VEXA_DRIVE_INFO_KEY_SIZES, -1, 0));
   _bytesUsed      = static_cast<uint64>(FindRecordInt64(archive, VEXA_DRIVE_INFO_KEY_SIZES, -1, 1));
   _bytesAvailable = static_cast<uint64>(FindRecordInt64(archive, VEXA_DRIVE_INFO_KEY_SIZES, -1, 2));
   return B_NO_ERROR;
}

uint32 VexaDriveInfo::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_mountPoint) + GetTextChecksum(_status) + GetTextChecksum(_fileSystemType)
        + GetUint64Checksum(_driveSize) + GetUint64Checksum(_bytesUsed) + GetUint64Checksum(_bytesAvailable);
}

bool VexaDriveInfo::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaDriveInfo * d = dynamic_cast<const VexaDriveInfo *>(&rhs);
   return (d) && (VexaDBObject::IsEqualTo(rhs)) && (_mountPoint == d->_mountPoint) && (_status == d->_status) && (_fileSystemType == d->_fileSystemType)
       && (_driveSize == d->_driveSize) && (_bytesUsed == d->_bytesUsed) && (_bytesAvailable == d->_bytesAvailable);
}

String VexaDriveInfo::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" mountpoint=[%1] status=[%2] fsType=[%3] driveSize=%4 bytesUsed=%5 bytesAvail=%6",
      {SanitizeBrackets(_mountPoint), SanitizeBrackets(_status), SanitizeBrackets(_fileSystemType), UnsignedText(_driveSize), UnsignedText(_bytesUsed), UnsignedText(_bytesAvailable)});
}

} // namespace vexa
