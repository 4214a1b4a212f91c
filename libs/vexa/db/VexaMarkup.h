#ifndef VEXA_DB_VEXAMARKUP_H
#define VEXA_DB_VEXAMARKUP_H

#include "tessel/util/ByteBuffer.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_MARKUP_KEY_BITMAP  "mu_bm"
#define VEXA_MARKUP_KEY_BOUNDS  "mu_i"

#define VEXA_DRIVE_INFO_KEY_MOUNT_POINT "di_mp"
#define VEXA_DRIVE_INFO_KEY_STATUS      "di_st"
#define VEXA_DRIVE_INFO_KEY_FS_TYPE     "di_ft"
#define VEXA_DRIVE_INFO_KEY_SIZES       "di_s"

// One cell's annotation word; its bits belong to the views that draw it. 0: no markup.
typedef tessel::uint32 CellMarkupInfo;

// The largest grid a markup grows to, in bytes of cell words. Matrix views
// have at most a few thousand cells; this bound keeps a cell set far away
// (or read from a hostile file) from asking for gigabytes.
enum {VEXA_MARKUP_MAX_GRID_BYTES = 64 * 1024 * 1024};

// Per-cell annotations of a grid-shaped view ('dbo' 0x81, at
// "default/mups/<a>/<b>"): a rectangle of 32-bit cell words, row after row,
// that grows as cells are set. Cells outside the rectangle read as 0. The
// words are archived deflated. A copy has its own copy of the cells.
class VexaMarkup : public VexaDBObject
{
public:
   VexaMarkup() : _firstRow(0), _firstColumn(0), _numColumns(0) {/* empty */}
   VexaMarkup(const VexaMarkup & rhs);
   VexaMarkup & operator=(const VexaMarkup & rhs);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // Missing or broken cell fields give a markup without cells.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_MARKUP;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaMarkup";}

   // The cell's word; 0 when the cell is not represented. Never grows the grid.
   CellMarkupInfo GetCellMarkupInfo(tessel::uint32 row, tessel::uint32 column) const;

   // Sets one cell, growing the grid as needed. "Error", nothing changed,
   // when the grid cannot grow.
   tessel::status_t SetCellMarkupInfo(tessel::uint32 row, tessel::uint32 column, CellMarkupInfo info);

   // Grows the grid so that the cell is represented; "Error", nothing
   // changed, when no buffer can be had or the grid would pass the maximum.
   tessel::status_t EnsurePixelRepresented(tessel::uint32 row, tessel::uint32 column);

   // The cell's word (little-endian) in place, or null when not represented.
   tessel::uint8 * GetPixel(tessel::uint32 row, tessel::uint32 column);

   // True when the markup shows nothing.
   bool IsTransparent() const;

   // Removes every cell.
   void Clear();

   tessel::uint16 GetFirstRow() const {return _firstRow;}
   tessel::uint16 GetFirstColumn() const {return _firstColumn;}
   tessel::uint16 GetNumColumns() const {return _numColumns;}
   tessel::uint32 GetNumRows() const;
   const tessel::ByteBufferRef & GetCells() const {return _cells;}

private:
   // The byte offset of the cell's word, or -1 when it is not represented.
   tessel::int64 GetCellOffset(tessel::uint32 row, tessel::uint32 column) const;

   tessel::uint16 _firstRow;
   tessel::uint16 _firstColumn;
   tessel::uint16 _numColumns;
   tessel::ByteBufferRef _cells;
};

// One drive of a playback/record module ('dbow'): where it is mounted, its
// state, its file-system type and its size and fill.
class VexaDriveInfo : public VexaDBObject
{
public:
   VexaDriveInfo() : _driveSize(UNKNOWN_SIZE), _bytesUsed(UNKNOWN_SIZE), _bytesAvailable(UNKNOWN_SIZE) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_DRIVE_INFO;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaDriveInfo";}

   static constexpr tessel::uint64 UNKNOWN_SIZE = 0xFFFFFFFFFFFFFFFFULL;

   const tessel::String & GetMountPoint() const {return _mountPoint;}
   void SetMountPoint(const tessel::String & s) {_mountPoint = s;}
   const tessel::String & GetStatus() const {return _status;}
   void SetStatus(const tessel::String & s) {_status = s;}
   const tessel::String & GetFileSystemType() const {return _fileSystemType;}
   void SetFileSystemType(const tessel::String & s) {_fileSystemType = s;}
   tessel::uint64 GetDriveSize() const {return _driveSize;}
   void SetDriveSize(tessel::uint64 n) {_driveSize = n;}
   tessel::uint64 GetBytesUsed() const {return _bytesUsed;}
   void SetBytesUsed(tessel::uint64 n) {_bytesUsed = n;}
   tessel::uint64 GetBytesAvailable() const {return _bytesAvailable;}
   void SetBytesAvailable(tessel::uint64 n) {_bytesAvailable = n;}

private:
   tessel::String _mountPoint;
   tessel::String _status;
   tessel::String _fileSystemType;
   tessel::uint64 _driveSize;
   tessel::uint64 _bytesUsed;
   tessel::uint64 _bytesAvailable;
};

} // namespace vexa

#endif
