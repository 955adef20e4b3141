"""Opening archives and stepping through their headers: the errors of files that cannot be read
as archives, damage among the member headers, path types, and closing."""
import errno
import os
import pathlib

import oku
import pytest

THREE = "member name=ONE.TXT data=one\nmember name=TWO.TXT data=two\nmember name=THREE.TXT data=three\n"


def not_utf8_bytes(path):
    """The archive moved to a name that is no UTF-8, as bytes."""
    moved = os.path.join(os.fsencode(path.parent), b"\xff\xfe.OKU")
    os.rename(path, moved)
    return moved


@pytest.mark.parametrize("as_path", [str, os.fsencode, pathlib.Path, not_utf8_bytes],
                         ids=["str", "bytes", "pathlike", "bytes-not-utf8"])
def test_a_path_may_be_text_bytes_or_path_like(make_archive, as_path):
    path = as_path(make_archive(THREE))
    with oku.open(path) as archive:
        assert archive.path == os.fspath(path)
        assert [m.name for m in archive] == ["ONE.TXT", "TWO.TXT", "THREE.TXT"]


def test_a_missing_file_is_file_not_found(tmp_path):
    missing = str(tmp_path / "MISSING.OKU")
    with pytest.raises(FileNotFoundError) as raised:
        oku.open(missing)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, missing)


def test_a_directory_is_an_os_error(tmp_path):
    with pytest.raises(IsADirectoryError):
        oku.open(tmp_path)


def test_a_fifo_is_refused_without_waiting_for_a_writer(tmp_path):
    fifo = tmp_path / "FIFO.OKU"
    os.mkfifo(fifo)
    with pytest.raises(OSError, match="regular file"):
        oku.open(fifo)


# What a file holds, and what opening it raises (exactly that class).
UNREADABLE = [
    pytest.param(None, b"", oku.NotAnArchiveError, id="empty"),
    pytest.param(None, b"This is a text file, not an archive.\n" * 100, oku.NotAnArchiveError, id="text"),
    pytest.param(None, b"\x60\xea\x00\x00" + bytes(4), oku.DataError, id="end-marker-first"),
    pytest.param("archive first-header-size=3\nmember name=A data=x", None, oku.DataError, id="broken-archive-header"),
    pytest.param("member name=A data=x\ndamage archive truncate=30", None, oku.DataError, id="truncated-archive-header"),
]


@pytest.mark.parametrize("recipe, content, error", UNREADABLE)
def test_a_file_that_is_no_readable_archive_raises(make_archive, tmp_path, recipe, content, error):
    if recipe is None:
        path = tmp_path / "FILE.OKU"
        path.write_bytes(content)
    else:
        path = make_archive(recipe + "\n")
    with pytest.raises(oku.DataError, match=str(path.name)) as raised:
        oku.open(path)
    assert raised.type is error


# Damage to the second member's header: iteration gives the first member, then raises.
DAMAGED_HEADERS = [
    pytest.param("damage member=2 header-crc", "CRC", id="header-crc"),
    pytest.param("damage member=2 truncate=20", "ends inside a header", id="truncated"),
    # The basic header's size, the frame's word at offset 2, made 0xFFFF (above 2600).
    pytest.param("damage member=2 set=2:0xFF\ndamage member=2 set=3:0xFF", "broken", id="header-size"),
]


@pytest.mark.parametrize("damage, message", DAMAGED_HEADERS)
def test_damaged_headers_raise_after_the_members_before_them(make_archive, damage, message):
    with oku.open(make_archive(THREE + damage + "\n")) as archive:
        for _ in range(2):  # the same again from the members kept
            names = []
            with pytest.raises(oku.DataError, match=message) as raised:
                for member in archive:
                    names.append(member.name)
            assert names == ["ONE.TXT"]
            assert raised.type is oku.DataError
            assert "ONE.TXT" in str(raised.value)
        assert archive.read(next(iter(archive))) == b"one"
        with pytest.raises(oku.DataError):
            archive.members()


def test_with_closes_the_archive_and_members_read_stay_known(make_archive):
    with oku.open(make_archive('archive comment="Kept"\n' + THREE)) as archive:
        first = next(iter(archive))
        assert not archive.closed
    assert archive.closed
    assert (first.name, archive.comment) == ("ONE.TXT", "Kept")
    assert next(iter(archive)) is first
    for action in (lambda: archive.read(first), lambda: archive.test(first), lambda: list(archive)):
        with pytest.raises(ValueError, match="closed"):
            action()
    archive.close()  # closing twice is no error


def test_a_member_is_read_only_from_its_own_archive(make_archive):
    path = make_archive(THREE)
    with oku.open(path) as one, oku.open(path) as other:
        member = next(iter(one))
        with pytest.raises(ValueError, match="not read from this archive"):
            other.read(member)


def test_version_is_the_library_version():
    assert oku.__version__.count(".") == 2
    assert all(part.isdigit() for part in oku.__version__.split("."))
