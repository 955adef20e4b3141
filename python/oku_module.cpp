// The Python module oku: liboku's reader (<oku/reader.hpp>) for Python programs.
//
//   with oku.open("DATA.OKU", codepage=437, password=None) as archive:
//       for member in archive:
//           data = archive.read(member)
//
// Iterating an archive reads its member headers as the iteration reaches them and keeps them, so
// a second iteration reads nothing; the members before a damaged header are given before the
// DataError it raises. Every status of the reader that is a failure becomes an exception of the
// oku.Error family here, from one table per kind of status. A member decodes without the GIL, so
// threads read members of one archive or of several at once; close waits for them.
//
// Assumes one interpreter per process: the exception classes are made at import and kept for
// the life of the process.
#include <oku/reader.hpp>

#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace py = pybind11;
namespace reader = oku::reader;

namespace {

// ---------------------------------------------------------------------------------------------
// Exceptions

// The module's exception classes.
struct ErrorClasses {
    PyObject* error = nullptr;          // oku.Error: the base of all below
    PyObject* data = nullptr;           // oku.DataError: a damaged archive or member
    PyObject* not_an_archive = nullptr; // oku.NotAnArchiveError (a DataError): no archive header found
    PyObject* crc = nullptr;            // oku.CrcError (a DataError): decoded, but the CRC differs
    PyObject* password = nullptr;       // oku.PasswordError: no password, or a wrong one
    PyObject* unsupported = nullptr;    // oku.UnsupportedError: a method, version or type not decoded
};
ErrorClasses errors;

// An exception to raise: its class and its message.
struct Failure {
    PyObject* type = nullptr;
    std::string message;
};

[[noreturn]] void raise(const Failure& failure) {
    PyErr_SetString(failure.type, failure.message.c_str());
    throw py::error_already_set();
}

// Makes the class oku.NAME with its docstring, derived from bases, and adds it to the module.
PyObject* make_error_class(py::module_& m, const char* name, const char* doc, py::object bases) {
    const std::string qualified = std::string("oku.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.attr(name) = py::handle(type);  // the module holds a reference, and `errors` the one made here
    return type;
}

void define_errors(py::module_& m) {
    const auto one = [](PyObject* base) { return py::reinterpret_borrow<py::object>(base); };
    errors.error = make_error_class(m, "Error", "Base class of the errors an archive causes.",
                                    one(PyExc_Exception));
    errors.data = make_error_class(m, "DataError",
        "The archive is damaged: a header or a member's data is broken, or the file ends early.",
        one(errors.error));
    errors.not_an_archive = make_error_class(m, "NotAnArchiveError",
        "The file is no OKU archive: no archive header in its first 25000 bytes.", one(errors.data));
    errors.crc = make_error_class(m, "CrcError",
        "A member decoded to its end, but its CRC-32 or size does not match its header.", one(errors.data));
    errors.password = make_error_class(m, "PasswordError",
        "A garbled member was read without a password, or its decoding failed with the password given.",
        one(errors.error));
    errors.unsupported = make_error_class(m, "UnsupportedError",
        "A member whose method, version or type this reader does not decode.", one(errors.error));
}

// ---------------------------------------------------------------------------------------------
// Members

// A member as Python sees it: the reader's record, the code page of its names, and the opening
// of the archive it was read from.
struct PyMember {
    reader::Member record;
    int code_page = reader::DEFAULT_CODE_PAGE;
    uint64_t archive = 0;  // the serial of that opening (PyArchive::serial)
};

// The member's name as text: UTF-8 through its code page, '/' between directories.
std::string member_name(const PyMember& m) {
    std::string name = reader::to_utf8(m.record.name, m.code_page).text;
    for (char& c : name)
        if (c == '\\') c = '/';  // UTF-8 has no '\' inside a character, unlike code page 932
    return name;
}

py::object member_modified(const PyMember& m) {
    const reader::DosDateTime t = reader::dos_date_time(m.record.dos_timestamp);
    if (!t.valid) return py::none();
    return py::module_::import("datetime").attr("datetime")(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

const char* type_name(reader::EntryType type) {
    switch (type) {
    case reader::EntryType::Binary: return "binary";
    case reader::EntryType::Text: return "text";
    case reader::EntryType::Comment: return "comment";
    case reader::EntryType::Directory: return "directory";
    case reader::EntryType::VolumeLabel: return "label";
    case reader::EntryType::Other: return "other";
    }
    return "other";
}

py::bytes as_bytes(const std::string& s) { return py::bytes(s.data(), s.size()); }

std::string member_repr(const PyMember& m) {
    const std::string name = py::repr(py::str(member_name(m)));
    return "<oku.Member " + name + " size=" + std::to_string(m.record.original_size) +
           " method=" + std::to_string(m.record.method) + ">";
}

void define_member(py::module_& m) {
    using R = const PyMember&;
    py::class_<PyMember>(m, "Member", "One member of an archive, as its header describes it.")
        .def_property_readonly("name", &member_name,
            "The name as text: decoded through the archive's code page, '/' between directories. "
            "A byte the code page does not define shows as %XX.")
        .def_property_readonly("raw_name", [](R p) { return as_bytes(p.record.name); },
            "The name's bytes as stored, in the archive's code page, '\\' between directories.")
        .def_property_readonly("comment", [](R p) { return reader::to_utf8(p.record.comment, p.code_page).text; },
            "The member's comment as text (empty when it has none).")
        .def_property_readonly("size", [](R p) { return p.record.original_size; },
            "The number of bytes the member decodes to.")
        .def_property_readonly("packed_size", [](R p) { return p.record.compressed_size; },
            "The number of data bytes the member takes in the archive.")
        .def_property_readonly("method", [](R p) { return p.record.method; },
            "The packing method: 0 stored, 1 to 3 LZ/Huffman, 4 fast.")
        .def_property_readonly("crc32", [](R p) { return p.record.crc; },
            "The CRC-32 of the decoded bytes, as the header gives it.")
        .def_property_readonly("modified", &member_modified,
            "The date and time as stored (a naive datetime, local time where the archive was made), "
            "or None when the stored MS-DOS stamp is no valid date.")
        .def_property_readonly("attributes", [](R p) { return p.record.attributes; },
            "The MS-DOS attribute bits (or the host's access mode for other hosts).")
        .def_property_readonly("host_os", [](R p) { return p.record.host_os; },
            "The system the member was packed on: 0 MS-DOS, 1 PRIMOS, 2 UNIX, 3 AMIGA, 4 MAC-OS, ...")
        .def_property_readonly("type", [](R p) { return type_name(p.record.type); },
            "The kind of entry: 'binary', 'text', 'directory', 'label', 'comment' or 'other'.")
        .def_property_readonly("is_dir", [](R p) { return p.record.type == reader::EntryType::Directory; },
            "True for a directory.")
        .def_property_readonly("is_text", [](R p) { return p.record.type == reader::EntryType::Text; },
            "True for a member stored as text (its bytes are read as stored).")
        .def_property_readonly("garbled", [](R p) { return p.record.garbled; },
            "True when the member's data needs a password.")
        .def_property_readonly("continued", [](R p) { return p.record.continued; },
            "True when this part of the member continues one in the previous volume.")
        .def_property_readonly("continues", [](R p) { return p.record.continues; },
            "True when the member continues in the next volume: read gives this volume's part.")
        .def("__repr__", &member_repr, "The member's name, size and method.");
}

// ---------------------------------------------------------------------------------------------
// Archives

std::atomic<uint64_t> next_serial{0};

// An archive opened from Python. The headers are stepped through with the GIL held (which keeps
// that to one thread at a time); members decode without it, under `guard`.
struct PyArchive {
    reader::Archive archive;
    std::shared_mutex guard;   // held shared while a member decodes, exclusively to close
    py::object path;           // as given, after os.fspath
    int code_page = reader::DEFAULT_CODE_PAGE;
    std::string comment;       // the archive header's, as stored; kept for after closing
    std::string password;      // in the code page; empty for none
    uint64_t serial = 0;       // this opening, which the members read from it carry
    bool closed = false;
    std::vector<py::object> members;        // the PyMember objects read so far, in archive order
    std::optional<reader::NextStatus> end;  // how reading the headers ended, once it did
};

std::string display_path(const PyArchive& a) {
    return py::str(py::module_::import("os").attr("fsdecode")(a.path));
}

void require_open(const PyArchive& a) {
    if (a.closed) raise({PyExc_ValueError, "I/O operation on a closed archive"});
}

// A password given from Python as the bytes the archive expects: bytes as they are, text
// encoded in the archive's code page (as the machine that made it would have typed it).
std::string password_bytes(const py::object& password, int code_page) {
    if (password.is_none()) return {};
    if (py::isinstance<py::bytes>(password)) return password.cast<std::string>();
    if (py::isinstance<py::str>(password))
        return password.attr("encode")("cp" + std::to_string(code_page)).cast<std::string>();
    throw py::type_error("password must be str, bytes or None");
}

// ---------------------------------------------------------------------------------------------
// Opening

// What opening the file came to.
struct Opening {
    reader::OpenStatus status = reader::OpenStatus::Opened;
    int error = 0;           // errno when the file could not be opened
    bool not_regular = false;
};

// Opens the archive at a Linux path; runs without the GIL. Only a regular file is handed to the
// reader: a directory would read as no archive, and a FIFO would wait for a writer.
Opening open_file(reader::Archive& archive, const std::string& path) {
    using reader::OpenStatus;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {OpenStatus::CannotOpen, errno, false};
    if (S_ISDIR(st.st_mode)) return {OpenStatus::CannotOpen, EISDIR, false};
    if (!S_ISREG(st.st_mode)) return {OpenStatus::CannotOpen, 0, true};
    const OpenStatus status = archive.open(path);
    if (status != OpenStatus::CannotOpen) return {status, 0, false};
    // The reader keeps no errno: the open is tried once more to learn it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {status, errno, false};
    ::close(fd);
    return {status, 0, false};
}

// The file could not be opened: OSError, or its subclass for the errno (FileNotFoundError, ...).
[[noreturn]] void raise_cannot_open(const Opening& o, const py::object& path) {
    if (o.error != 0) {
        errno = o.error;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
        throw py::error_already_set();
    }
    const char* text = o.not_regular ? "Not a regular file" : "Cannot open the file";
    PyErr_SetObject(PyExc_OSError, py::make_tuple(EINVAL, text, path).ptr());
    throw py::error_already_set();
}

// What each failed open raises.
struct OpenFailure {
    reader::OpenStatus status;
    PyObject* ErrorClasses::*type;
    const char* text;
};
constexpr OpenFailure OPEN_FAILURES[] = {
    {reader::OpenStatus::NotAnArchive, &ErrorClasses::not_an_archive,
     "not an OKU archive: no archive header in its first 25000 bytes"},
    {reader::OpenStatus::HeaderCrcError, &ErrorClasses::data, "damaged archive: the archive header's CRC does not match"},
    {reader::OpenStatus::BadHeader, &ErrorClasses::data, "damaged archive: the archive header is broken"},
    {reader::OpenStatus::UnexpectedEnd, &ErrorClasses::data, "damaged archive: the file ends inside the archive header"},
    {reader::OpenStatus::NoArchiveHeader, &ErrorClasses::data,
     "damaged archive: an end marker stands where the archive header should be"},
};

[[noreturn]] void raise_open_failure(const Opening& o, const PyArchive& a) {
    if (o.status == reader::OpenStatus::CannotOpen) raise_cannot_open(o, a.path);
    for (const OpenFailure& f : OPEN_FAILURES)
        if (f.status == o.status) raise({errors.*f.type, display_path(a) + ": " + f.text});
    raise({errors.error, display_path(a) + ": cannot be read"});
}

std::unique_ptr<PyArchive> open_archive(const py::object& path, int code_page, const py::object& password) {
    if (!reader::is_known_code_page(code_page))
        throw py::value_error("unknown code page " + std::to_string(code_page) + " (known: 437, 850, 852, 866, 932)");
    const py::module_ os = py::module_::import("os");
    auto a = std::make_unique<PyArchive>();
    a->path = os.attr("fspath")(path);
    const std::string host = os.attr("fsencode")(a->path).cast<std::string>();
    if (host.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
    a->code_page = code_page;
    a->password = password_bytes(password, code_page);
    Opening opening;
    {
        py::gil_scoped_release unlocked;
        opening = open_file(a->archive, host);
    }
    if (opening.status != reader::OpenStatus::Opened) raise_open_failure(opening, *a);
    a->comment = a->archive.archive_header().comment;
    a->serial = ++next_serial;
    return a;
}

// Lets go of the file once the members decoding on other threads are done.
void close_archive(PyArchive& a) {
    if (a.closed) return;
    a.closed = true;  // from here no decoding starts
    py::gil_scoped_release unlocked;
    const std::unique_lock lock(a.guard);
    a.archive.close();
}

// ---------------------------------------------------------------------------------------------
// Headers

// What damage among the member headers raises (a DataError).
struct HeaderFailure {
    reader::NextStatus status;
    const char* text;
};
constexpr HeaderFailure HEADER_FAILURES[] = {
    {reader::NextStatus::HeaderCrcError, "a header's CRC does not match"},
    {reader::NextStatus::BadHeader, "a header is broken"},
    {reader::NextStatus::UnexpectedEnd, "the file ends inside a header"},
    {reader::NextStatus::NotFound, "no further header found"},
};

[[noreturn]] void raise_header_damage(const PyArchive& a) {
    std::string text = "the headers ended early";
    for (const HeaderFailure& f : HEADER_FAILURES)
        if (a.end == f.status) text = f.text;
    const std::string where = a.members.empty()
        ? "at the first member" : "after the member " + std::string(py::repr(a.members.back().attr("name")));
    raise({errors.data, display_path(a) + ": damaged archive: " + text + " (" + where + ")"});
}

// Reads the next member header into the list, or notes how the headers ended.
void read_next_header(PyArchive& a) {
    // The member object is made first: making it may run Python code (a collection) that lets
    // another thread in, and between the check and the step below none may come.
    py::object fresh = py::cast(PyMember{{}, a.code_page, a.serial});
    require_open(a);
    if (a.end) return;
    PyMember& m = fresh.cast<PyMember&>();
    const reader::NextStatus status = a.archive.next(m.record);
    if (status == reader::NextStatus::Member)
        a.members.push_back(std::move(fresh));
    else
        a.end = status;
}

// The member at index, reading headers up to it; nothing past the last one. Damage in the
// headers raises once the members before it have been given.
std::optional<py::object> member_at(PyArchive& a, std::size_t index) {
    while (index >= a.members.size() && !a.end) read_next_header(a);
    if (index < a.members.size()) return a.members[index];
    if (*a.end != reader::NextStatus::End) raise_header_damage(a);
    return std::nullopt;
}

py::list all_members(PyArchive& a) {
    member_at(a, SIZE_MAX);
    py::list list;
    for (const py::object& m : a.members) list.append(m);
    return list;
}

// Iterates over an archive's members.
struct MemberIterator {
    py::object archive;  // the PyArchive
    std::size_t index = 0;
};

py::object next_member(MemberIterator& it) {
    const std::optional<py::object> m = member_at(it.archive.cast<PyArchive&>(), it.index);
    if (!m) throw py::stop_iteration();
    ++it.index;
    return *m;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// What each verdict but Ok raises. A garbled member that fails with a password fails for a wrong
// password far more often than for damage: that is a PasswordError (see failure_of).
struct VerdictFailure {
    reader::Verdict verdict;
    PyObject* const* type;
    const char* text;
};
const VerdictFailure VERDICT_FAILURES[] = {
    {reader::Verdict::CrcError, &errors.crc, "CRC error: the decoded bytes do not match the member's CRC-32 or size"},
    {reader::Verdict::BadData, &errors.data, "damaged data: a broken code table"},
    {reader::Verdict::DataRanOut, &errors.data, "damaged data: the packed data ends before the member does"},
    {reader::Verdict::UnexpectedEnd, &errors.data, "the archive file ends inside the member's data"},
    {reader::Verdict::NeedsPassword, &errors.password, "garbled: a password is needed"},
    {reader::Verdict::Unsupported, &errors.unsupported, "not supported: a method, version or type this reader does not decode"},
    {reader::Verdict::OutOfMemory, &PyExc_MemoryError, "the decoder's buffers could not be allocated"},
    {reader::Verdict::Stopped, &errors.error, "the decoding stopped"},
};

bool wrong_password(reader::Verdict v, const PyMember& m, bool password_given) {
    using reader::Verdict;
    return m.record.garbled && password_given &&
           (v == Verdict::CrcError || v == Verdict::BadData || v == Verdict::DataRanOut);
}

std::optional<Failure> failure_of(reader::Verdict verdict, const PyMember& m, bool password_given) {
    if (verdict == reader::Verdict::Ok) return std::nullopt;
    if (verdict == reader::Verdict::NotOpen) return Failure{PyExc_ValueError, "I/O operation on a closed archive"};
    const std::string name = py::repr(py::str(member_name(m)));
    if (wrong_password(verdict, m, password_given))
        return Failure{errors.password, name + ": wrong password (or damaged data)"};
    for (const VerdictFailure& f : VERDICT_FAILURES)
        if (f.verdict == verdict) return Failure{*f.type, name + ": " + f.text};
    return Failure{errors.error, name + ": cannot be decoded"};
}

// A decoding asked for from Python: a copy of the member's record, which is read without the GIL,
// and the options.
struct Request {
    reader::Member record;
    reader::DecodeOptions options;
};

// The request for decoding member from a, after checking that it may be decoded there.
Request request_for(const PyArchive& a, const PyMember& m, const py::object& password) {
    require_open(a);
    if (m.archive != a.serial) raise({PyExc_ValueError, "the member was not read from this archive"});
    Request r{m.record, {}};
    r.options.password = password.is_none() ? a.password : password_bytes(password, a.code_page);
    return r;
}

// Decodes without the GIL; bytes, when given, receives what the member decoded to.
reader::DecodeResult decode_member(PyArchive& a, const Request& r, std::vector<uint8_t>* bytes) {
    py::gil_scoped_release unlocked;
    const std::shared_lock lock(a.guard);
    return bytes ? a.archive.read_member(r.record, *bytes, r.options) : a.archive.test_member(r.record, r.options);
}

py::bytes read_member(PyArchive& a, const PyMember& m, const py::object& password) {
    const Request r = request_for(a, m, password);
    std::vector<uint8_t> bytes;
    const reader::DecodeResult result = decode_member(a, r, &bytes);
    if (const std::optional<Failure> f = failure_of(result.verdict, m, !r.options.password.empty())) raise(*f);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// True when the member decodes intact, False where read would raise a DataError (a CrcError
// included); what else read raises, test raises.
bool test_member(PyArchive& a, const PyMember& m, const py::object& password) {
    const Request r = request_for(a, m, password);
    const reader::DecodeResult result = decode_member(a, r, nullptr);
    const std::optional<Failure> f = failure_of(result.verdict, m, !r.options.password.empty());
    if (!f) return true;
    if (f->type == errors.data || f->type == errors.crc) return false;
    raise(*f);
}

// ---------------------------------------------------------------------------------------------
// The module

std::string archive_repr(const PyArchive& a) {
    return "<oku.Archive " + std::string(py::repr(a.path)) + (a.closed ? " closed>" : ">");
}

void define_archive(py::module_& m) {
    py::class_<MemberIterator>(m, "MemberIterator", "An iteration over an archive's members.")
        .def("__iter__", [](py::object self) { return self; }, "The iterator itself.")
        .def("__next__", &next_member, "The next member; reads its header when it was not read before.");

    using A = PyArchive&;
    py::class_<PyArchive>(m, "Archive",
        "An open OKU archive. Iterating it gives its members (a DataError where the headers are damaged, "
        "after the members before the damage); use it in a with statement to close it at the end.")
        .def(py::init(&open_archive), py::arg("path"), py::arg("codepage") = reader::DEFAULT_CODE_PAGE,
             py::arg("password") = py::none(), "The same as oku.open(path, codepage, password).")
        .def_property_readonly("path", [](const PyArchive& a) { return a.path; }, "The path the archive was opened by.")
        .def_property_readonly("codepage", [](const PyArchive& a) { return a.code_page; },
            "The code page its names and comments are read in.")
        .def_property_readonly("comment", [](const PyArchive& a) { return reader::to_utf8(a.comment, a.code_page).text; },
            "The archive's comment as text (empty when it has none).")
        .def_property_readonly("closed", [](const PyArchive& a) { return a.closed; }, "True once closed.")
        .def("__iter__", [](py::object self) { return MemberIterator{std::move(self), 0}; },
             "Iterates over the members, reading the headers not read yet.")
        .def("members", &all_members, "All members as a list (reads every header).")
        .def("__len__", [](A a) { return py::len(all_members(a)); }, "The number of members (reads every header).")
        .def("read", &read_member, py::arg("member"), py::arg("password") = py::none(),
             "The member's bytes. Raises CrcError, DataError, PasswordError or UnsupportedError when it "
             "cannot be decoded intact. password (str or bytes) overrides the archive's.")
        .def("test", &test_member, py::arg("member"), py::arg("password") = py::none(),
             "Decodes the member and keeps nothing: True when intact, False where read would raise a "
             "DataError (CrcError included); raises what else read raises.")
        .def("close", &close_archive, "Closes the file, after the members decoding on other threads. "
             "The members read so far stay known; reading their data needs an open archive.")
        .def("__enter__", [](py::object self) { return self; }, "The archive itself.")
        .def("__exit__", [](A a, const py::args&) { close_archive(a); }, "Closes the archive.")
        .def("__repr__", &archive_repr, "The archive's path, and whether it is closed.");

    m.def("open", &open_archive, py::arg("path"), py::arg("codepage") = reader::DEFAULT_CODE_PAGE,
          py::arg("password") = py::none(),
          "Opens the OKU archive at path (str, bytes or os.PathLike). codepage is the page its names "
          "and comments were written in (437, 850, 852, 866 or 932; ValueError for another); password "
          "(str, encoded in that page, or bytes) is used for its garbled members. Raises "
          "FileNotFoundError and the other OSErrors when the file cannot be opened, NotAnArchiveError "
          "when it holds no archive header, DataError when the archive header is damaged.");
}

}  // namespace

PYBIND11_MODULE(oku, m) {
    m.doc() = "Reading OKU archives (an MS-DOS archive format): list members, read their bytes, test them.";
    m.attr("__version__") = reader::library_version();
    define_errors(m);
    define_member(m);
    define_archive(m);
}
