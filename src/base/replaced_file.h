#pragma once

// A file written whole: a regular file, or none yet, is replaced by a temporary file beside it,
// renamed over it once complete and synced, so that a failure or a stop before the end leaves what
// was there. A symbolic link is written through, link by link, even to a file not there yet, and
// kept. The file replaced keeps its owner and group where the writer may, and its permissions; a
// file its owner made read-only is refused as an open for writing would refuse it (the rename
// alone would need only the folder's permission).

#include <string>
#include <string_view>

#include "posix.h"

namespace skitterun {

class TReplacedFile {
 public:
  enum TOthers {
    Refuse,     // anything but a regular file is an error
    WriteInto,  // a device, a pipe or the file behind standard output is written into, and stays
  };

  // Checks at once that `path` can be written, creating and emptying nothing. Raises TFileError
  // "Cannot write <what>: <reason>". A FIFO is opened without waiting for a reader: one that no
  // program reads is refused when it is opened.
  TReplacedFile(std::string path, std::string what, TOthers others);
  // The file `name` of the open `folder`, which must outlive this, replaced as a regular file:
  // nothing there is followed or written into, so a link planted there is replaced itself and
  // whatever it leads to stays as it was.
  TReplacedFile(int folder, std::string name, std::string what);
  // Raises TFileError; a file being replaced is then as it was.
  void Write(std::string_view bytes) const;

  // The same written piece by piece, for what is too large to hold: the temporary file is made at
  // once and takes the place of the target at Commit. Dropped uncommitted, or after an error, it is
  // removed and the target is as it was; what is written into (see TOthers) stays written.
  class TStream {
   public:
    TStream(TStream&&) noexcept;
    TStream& operator=(TStream&&) = delete;
    ~TStream();
    void Append(std::string_view bytes);  // raises TFileError
    void Commit();                        // raises TFileError
    int Fd() const { return fd_.get(); }

   private:
    friend class TReplacedFile;
    explicit TStream(const TReplacedFile& file) : file_(file) {}
    [[noreturn]] void Fail(int error);
    const TReplacedFile& file_;
    TFd fd_;
    std::string temp_;  // none when written into, or once committed
  };
  // Raises TFileError. The stream refers to this object, which must outlive it.
  TStream Open() const;

  const std::string& Target() const { return target_; }
  // A device, a pipe or standard output's file, not a file replaced.
  bool WrittenInto() const { return into_; }

 private:
  [[noreturn]] void Fail(int error) const;
  [[noreturn]] void Fail(std::string_view reason) const;

  std::string path_;    // as given
  std::string what_;    // for messages: "maze file \"x.MAZ\""
  std::string target_;  // through a symbolic link: the file it leads to; relative to at_
  int at_;              // the folder a relative target_ is in
  bool into_ = false;   // written into, not replaced
  bool fifo_ = false;   // written into, and a FIFO
};

// Opens `path`, a folder, and tries a file in it, so that a folder nothing can be written into is
// refused before anything is done. Raises TFileError "Cannot write <what>: <reason>".
TFd OpenWritableFolder(const std::string& path, const std::string& what);

}  // namespace skitterun
