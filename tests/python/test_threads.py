"""Members decode without the GIL: threads reading one archive or several at once each get
their member's bytes, and closing waits for the readings in progress."""
import threading

import oku

SIZE = 1 << 21


def big_archive(make_archive, sample_bytes, method, seed):
    data = sample_bytes(SIZE, seed=seed)
    path = make_archive(f"member name=BIG.BIN method={method} pack data-file=big.bin\n"
                        f"member name=SMALL.TXT data=small\n", {"big.bin": data})
    return path, data


def run_together(jobs):
    """Runs the functions each on its own thread, started at once; returns their results."""
    start = threading.Barrier(len(jobs))
    results = [None] * len(jobs)

    def run(index, job):
        start.wait()
        try:
            results[index] = job()
        except Exception as error:  # noqa: BLE001 - handed to the test
            results[index] = error

    threads = [threading.Thread(target=run, args=(i, job)) for i, job in enumerate(jobs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_threads_read_members_of_several_archives_at_once(make_archive, sample_bytes):
    one, one_data = big_archive(make_archive, sample_bytes, 1, seed=11)
    two, two_data = big_archive(make_archive, sample_bytes, 4, seed=12)
    with oku.open(one) as first, oku.open(two) as second:
        a, b = first.members()[0], second.members()[0]
        jobs = [lambda: first.read(a), lambda: second.read(b)] * 2 + [lambda: first.test(a)]
        assert run_together(jobs) == [one_data, two_data, one_data, two_data, True]


def test_close_waits_for_the_members_decoding(make_archive, sample_bytes):
    path, data = big_archive(make_archive, sample_bytes, 2, seed=13)
    archive = oku.open(path)
    member = archive.members()[0]

    def read_until_closed():
        outcomes = set()
        while True:
            try:
                outcomes.add(archive.read(member) == data)
            except ValueError:
                return outcomes

    def close_after_a_reading():
        archive.read(member)
        archive.close()
        return "closed"

    outcomes = run_together([read_until_closed, read_until_closed, close_after_a_reading])
    assert outcomes[2] == "closed"
    assert outcomes[0] | outcomes[1] <= {True}


def test_threads_iterating_one_archive_at_once_each_get_every_member_in_order(make_archive):
    names = [f"M{i:04}.TXT" for i in range(300)]
    with oku.open(make_archive("".join(f"member name={n} data={n}\n" for n in names))) as archive:
        listings = run_together([lambda: [m.name for m in archive]] * 4)
        assert listings == [names] * 4
        assert [archive.read(m) for m in archive] == [n.encode() for n in names]
