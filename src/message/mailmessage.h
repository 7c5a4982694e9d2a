#pragma once
// The in-memory model of one Internet mail message (RFC 5322, MIME): a
// TMailMessage is the root TMailPart with its header lines, raw body and a
// tree of sub-parts; it finds the plain-text and HTML bodies and the
// attachments, decodes parts, reads and writes the common header fields, and
// builds outgoing messages (text, HTML, embedded and ordinary attachments).
//
// Header lines, names and texts are program text (Windows-1252). Body holds
// wire bytes (still transfer-encoded), Decoded the decoded bytes. Nothing here
// throws or reports errors; bad input degrades to empty or partial data.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message/codecs.h"

namespace quill {

class TMailMessage;
class TMailPart;

enum TEncodingType { etBase64, etQuotedPrintable, etNoEncoding };
enum TEmbedMethod { emContentID, emContentLocation };

// Progress of a long operation: (sender, total, current). The message parser
// calls it with current 0 first, after every line read and with current ==
// total at the end.
using TProgressEvent = std::function<void(void* sender, int64_t total, int64_t current)>;

// Owning list of sub-parts, and non-owning list of parts.
using TMailPartList = std::vector<std::unique_ptr<TMailPart>>;
using TMailPartRefs = std::vector<TMailPart*>;

class TMailPart {
 public:
  explicit TMailPart(TMailMessage* owner);
  virtual ~TMailPart();
  TMailPart(const TMailPart&) = delete;
  TMailPart& operator=(const TMailPart&) = delete;

  // One complete header field per line, unfolded and canonical, in order.
  std::vector<std::string> HeaderLines;
  std::string Body;            // wire bytes, still transfer-encoded
  std::string Decoded;         // decoded bytes
  std::string ParentBoundary;  // boundary written in front of this part
  TMailMessage* OwnerMessage = nullptr;
  TMailPartList SubParts;
  TMailPart* ParentPart = nullptr;
  bool IsDecoded = false;
  bool IsEmbedded = false;

  // Value of the first line "name:" (ignoring case), trimmed, unquoted; "".
  std::string HeaderValue(std::string_view name) const;
  // Parameter of the first line "name:", trimmed, unquoted; "".
  std::string HeaderParam(std::string_view name, std::string_view param) const;
  // Non-empty value: replaces the value of the first such line (parameters
  // stay), appending "name: " first when missing. Empty value: deletes the
  // first such line.
  void SetHeaderValue(std::string_view name, std::string_view value);
  void SetHeaderParam(std::string_view name, std::string_view param, std::string_view value);
  bool HasHeader(std::string_view name) const;
  bool HasHeaderParam(std::string_view name, std::string_view param) const;
  // Index of the first header line "name:", or -1.
  int HeaderIndex(std::string_view name) const;

  // Replaces header, Body, Decoded and sub-parts by the parse of the text
  // (wire bytes, CR LF lines) and sets the owner message's three flags.
  // Large texts are parsed in place. Ignored for a part without owner.
  void ParseText(std::string_view text, bool withHeader);
  // Reads the file (any line breaks, joined with CR LF) and parses it with
  // header; false when the file cannot be read.
  bool LoadFromFile(const std::string& fileName);
  // Parses a message source with header whose lines end in CR LF, LF or CR,
  // mixed as they come (a file saved on another system).
  void ParseSource(std::string_view raw);
  // Writes SourceText; false when the file cannot be written.
  bool SaveToFile(const std::string& fileName) const;
  // Folded header lines, an empty line, the Body bytes.
  std::string SourceText() const;

  // The file name under which the part is saved (cleaned; empty only when
  // the part names itself with an empty name and has no known type).
  std::string AttachmentFileName() const;
  // Lower-case Content-Type value without parameters.
  std::string ContentType() const;
  std::string Boundary() const;

  // Fills Decoded from Body once (by Content-Transfer-Encoding); true.
  bool DecodeBody();
  // Fills Body from Decoded and sets Content-Transfer-Encoding.
  void EncodeBody(TEncodingType encoding);
  // Removes the part from its parent's SubParts without destroying it; the
  // caller receives ownership (null when the part had no parent).
  std::unique_ptr<TMailPart> Detach();

  // Appends a child (parent and owner set) and returns it.
  TMailPart* AddSubPart(std::unique_ptr<TMailPart> part);
  TMailPart* InsertSubPart(size_t index, std::unique_ptr<TMailPart> part);

 protected:
  void ParseRange(std::string_view text, bool withHeader, int depth);
  // Empties the part; the large buffers of its tree go to the owner's spares.
  void ClearPart();

 private:
  void ParseMultipart(std::string_view text, size_t pos, int depth);
  void ParseUuencoded(std::string_view text, size_t pos);
  // Moves the large Body and Decoded buffers of this part and its sub-parts
  // into the owner message's spares.
  void SpareBuffers();
  // Gives `into` (empty) a spare buffer of at least `size` bytes when the
  // owner keeps one; otherwise a new one (ReserveFilled: it is filled next).
  void TakeSpare(std::string& into, size_t size);
};

// A recipient list bound to the header field "To", "Cc" or "Bcc": the header
// lines are the stored form, the lists are derived from them on access and
// every change is written straight back into the header.
class TMailRecipients {
 public:
  TMailRecipients(TMailMessage* owner, std::string fieldName);

  const std::string& FieldName() const { return field_name_; }
  int Count() const;
  std::string NameAt(int i) const;
  std::string AddressAt(int i) const;
  // Comma-separated; entries with spaces, commas or quotes in double quotes.
  std::string NamesText() const;
  std::string AddressesText() const;
  void Add(std::string_view name, std::string_view address);
  void Delete(int i);
  void Clear();

 private:
  void Derive() const;
  void WriteBack();

  TMailMessage* owner_;
  std::string field_name_;
  mutable std::vector<std::string> names_;
  mutable std::vector<std::string> addresses_;
  mutable std::string derived_from_;  // the header text the lists were derived from
  mutable bool derived_ = false;
};

class TMailMessage : public TMailPart {
 public:
  TMailMessage();
  ~TMailMessage() override;

  TMailPartRefs Attachments;  // into the tree, not owning
  std::vector<std::string> PlainTextLines;
  std::vector<std::string> HtmlTextLines;
  TMailPart* PlainTextPart = nullptr;
  TMailPart* HtmlPart = nullptr;
  TMailPart* MixedPart = nullptr;
  TMailPart* RelatedPart = nullptr;
  TMailPart* AlternativePart = nullptr;
  TMailPart* InsertionPart = nullptr;
  std::string Charset = "iso-8859-1";
  TProgressEvent OnProgress;
  int UnnamedCount = 0;
  TMailRecipients ToList{this, "To"};
  TMailRecipients CcList{this, "Cc"};
  TMailRecipients BccList{this, "Bcc"};
  TEncodingType TextEncoding = etQuotedPrintable;
  TEncodingType AttachEncoding = etBase64;
  TEmbedMethod EmbedMethod = emContentLocation;
  std::string ContentLocationBase = "file:///";
  bool NeedsBodyBuild = false;
  bool NeedsRestructure = false;
  bool NeedsPartSearch = false;

  // ---- reading ----
  std::string FromName() const;
  std::string FromAddress() const;
  std::string ReplyToName() const;
  std::string ReplyToAddress() const;
  void SetFrom(std::string_view name, std::string_view address);
  void SetReplyTo(std::string_view name, std::string_view address);
  // The whole Subject value (";" included), encoded words decoded.
  std::string Subject() const;
  void SetSubject(std::string_view text);
  TDateTime Date() const;
  void SetDate(TDateTime local);
  // Fills the part references, text lines and Attachments when
  // NeedsPartSearch is set. Text lines are converted from the part's charset.
  void FindParts();
  // Empties the message (settings such as Charset stay).
  void Reset();

  // ---- building ----
  void SetPlainText(std::string_view text);
  // `which` is PlainTextPart or HtmlPart (the reference is updated).
  void SetTextPart(std::string_view text, TMailPart*& which, std::string_view contentType);
  // Reads the file and attaches it; false (nothing attached) when unreadable.
  bool AttachFile(const std::string& fileName, std::string_view contentType, bool embedded);
  void AttachStream(std::string_view bytes, std::string_view fileName, bool embedded,
                    std::string_view contentType);
  // Mode 0 runs only when NeedsRestructure is set; 2, 3 and 4 count one text,
  // ordinary attachment or embedded attachment more than the tree holds.
  void Restructure(int mode);
  // Writes the part tree into Body when NeedsBodyBuild is set.
  void BuildBody();
  // Sets a new "Message-ID" for the given host.
  void SetMessageId(std::string_view host);
  // Brings the message into a consistent state before sending or reading:
  // restructure when needed, build the body when needed, find the parts when
  // needed. Afterwards all three flags are clear.
  void MakeConsistent();

 private:
  friend class TMailPart;
  // Large part buffers of the previous parse, kept for the next one: a
  // message object that reads one mail after another (the POP3 client's
  // MailMessage) then copies and decodes into memory it already has instead
  // of asking the system for fresh pages for every mail. Bounded in number;
  // freed with the message.
  std::vector<std::string> spare_;
};

}  // namespace quill
