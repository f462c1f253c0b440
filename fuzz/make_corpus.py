#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

Each seed is a small input in the form its target reads; together they reach the
main paths of each target at once, so that a short run starts from there.
Run it from anywhere: python3 fuzz/make_corpus.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
NO_CONTENT = 0xFFFFFFFF


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v)


def image(entries):
    """An index image of (name, type, content) entries in the order given (1 file,
    2 directory); identical contents are stored once."""
    content = b''
    names = b''
    items = b''
    index = b''
    for position, (name, kind, data) in enumerate(entries):
        if data:
            offset = content.find(data)
            if offset < 0:
                offset = len(content)
                content += data
        else:
            offset = NO_CONTENT
        items += u32(offset) + u32(len(data)) + u32(len(names)) + u32(len(name)) + u32(kind)
        items += bytes(44)
        index += u32(len(names)) + u32(len(name)) + u32(position) + bytes(4)
        names += name
    bodies = [(b'content', content), (b'names', names), (b'nameindex', index), (b'items', items)]
    total = 38 + 64 * 4 + sum(len(body) for _, body in bodies)
    header = b'qvp' + bytes(5) + b'BFBE' + u32(total) + bytes(20) + u16(4)
    table = b''
    at = 38 + 64 * 4
    for name, body in bodies:
        table += name + bytes(32 - len(name)) + u32(at) + u32(len(body)) + bytes(24)
        at += len(body)
    return header + table + b''.join(body for _, body in bodies)


def container(payload, key):
    header = b'HLVQ' + u32(80) + struct.pack('<Q', 0x0001000200030004) + u32(0x1f) + u32(1)
    header += u32(len(payload) + 80) + u32(0) + u32(0) + u32(80) + u32(len(payload)) + u32(1)
    header += bytes([key]) + bytes(31)
    return header + bytes(b ^ key for b in payload)


TREE = [(b'a', 2, b''), (b'a/b', 1, b'hello'), (b'a/c', 1, b''), (b'd', 1, b'hello world')]


def image_seeds():
    return {
        'empty': image([]),
        'tree': image(TREE),
        'one_file': image([(b'x.txt', 1, b'0123456789')]),
    }


def package_seeds():
    seeds = image_seeds()
    seeds['container_plain'] = container(image(TREE), 0)
    seeds['container_scrambled'] = container(image(TREE), 0x5a)
    return seeds


def container_header_seeds():
    # flags, 80 header bytes, then the payload's description.
    header = bytearray(80)
    header[48] = 0x5a
    entries = b''.join(
        bytes([kind, len(name)]) + name + bytes([len(data)]) + data
        for kind, name, data in [(1, b'a', b''), (0, b'a/b', b'hello'), (0, b'c', b'ello')])
    built = bytes([1, 3]) + entries
    payload = image(TREE)
    payload += bytes(-len(payload) % 4)
    raw = bytes([len(payload) // 4]) + payload
    writing = bytes([8]) + b'payload!' * 2
    text = bytes([7]) + b'1.2.3.4'
    # flags: 1 built payload, 2 plain key, 4 trailing bytes, 8 magic; choices: two bits
    # each for payload_offset, payload_size and scramble_method (see the target).
    sound = 1 | 1 << 2 | 1 << 4
    return {
        'built_sound': bytes([0x0d, sound]) + bytes(header) + built + b'trailing' + writing + text,
        'built_plain': bytes([0x0b, sound]) + bytes(header) + built + writing + text,
        'raw_sound': bytes([0x0a, sound]) + bytes(header) + raw + writing + text,
        'method_two': bytes([0x0b, 1 | 1 << 2 | 2 << 4]) + bytes(header) + built,
        'offset_at_end': bytes([0x0b, 2 | 1 << 2 | 1 << 4]) + bytes(header) + built,
        'size_one_over': bytes([0x0b, 1 | 2 << 2 | 1 << 4]) + bytes(header) + built,
    }


def option_seeds():
    def line(config, *elements):
        return bytes([config]) + b'\0'.join(e.encode('latin-1') for e in elements)
    long_text = 'd' * 300
    return {
        'pack': line(0, '-c', '-i', 'dir', '-o', 'out.qvlib', '--exclude=.*\\.o',
                     '--disable-content-overlap'),
        'extract': line(0, '--extract', '--input=p.qvlib', '--output', 'out'),
        'list_operands': line(0, 'operand', '-l', '-i', 'p.qvlib', 'more'),
        'posixly_correct': line(0x80, 'operand', '-l', '-i', 'p.qvlib'),
        'extract_file': line(0, '-x', '-ip.qvlib', '-n', 'a/b', '-o', 'b.out'),
        'abbreviations': line(0, '--inp=x', '--ex', '-c'),
        'missing_argument': line(0, '-c', '-i'),
        'unknown_in_cluster': line(0, '-ckq', '--pack=1'),
        'inappropriate': line(0, '--qv-libver=1.2', '-l', '--qv-nocrypt', '-i', 'p'),
        'help_after_task': line(0, '-c', '-h', '-i'),
        'too_long': line(0, '-c', '-i', long_text, '-o', 'o'),
        'varied_table': line(4, '--verb', '--colo=red', '-C', '--quiet', '-fx', '--', '-a'),
        'return_in_order': line(5, 'a', '-v', 'b', '--in', '-I'),
    }


def overlap_seeds():
    # One operation after another; see NextFile for the encodings.
    def random_bytes(length_scale, length, data):
        return bytes([0, length_scale, length]) + data
    ops_mixed = (
        random_bytes(1, 30, bytes(range(31)))  # 31 bytes of input
        + bytes([1, 2, 40, 3, ord('a')])  # a run of 'a'
        + bytes([2, 1]) + b'ab' + bytes([2, 20, 0])  # 'ab' repeated
        + bytes([3, 0])  # duplicate of the first file
        + bytes([4]) + u32(20) + bytes([1, 25])  # a slice across two files
        + bytes([5, 0, 1]) + u16(10) + u16(5)  # end of one, start of another
        + bytes([6]) + u32(3) + bytes([1, 30]) + u16(4) + bytes([1])  # a near match
        + bytes([7, 3, 40, 0]) + u32(12345) + bytes([1])  # a long pseudo-random file
    )
    ops_short = bytes([0, 0, 2, ord('a'), ord('b'), ord('c')]) + bytes([0, 0, 1, ord('b'), ord('c')])
    ops_periodic = (bytes([2, 7]) + b'abcdefgh' + bytes([2, 60, 0])
                    + bytes([2, 3]) + b'abcd' + bytes([2, 30, 0])
                    + bytes([4]) + u32(5) + bytes([1, 39]))
    return {'mixed': ops_mixed, 'short': ops_short, 'periodic': ops_periodic}


def reading_seeds():
    # flags, key, record count, then per record: type, raw-name selector, name,
    # content; then the extract-file selector.
    def named(kind, name, content):
        record = bytes([kind, 1])
        record += bytes([0, len(name)]) + name  # name mode 0: literal bytes
        if content is None:
            record += bytes([0])
        elif isinstance(content, tuple):
            record += bytes([4]) + u32(content[0])  # no content, but a size
        else:
            record += bytes([1, len(content)]) + content
        return record

    def components(kind, parts):
        table = [b'..', b'.', b'a', b'b', b'', b'c:', b'\\', b'x.txt']
        record = bytes([kind, 1, 5, len(parts) - 1]) + bytes(table.index(p) for p in parts)
        return record + bytes([0])

    def seed(flags, records, selector=1):
        return bytes([flags, 0x5a, len(records)]) + b''.join(records) + bytes([selector])

    tree = [named(1, b'a', None), named(0, b'a/b', b'hello'), named(0, b'a/c', b''),
            named(0, b'd', b'hello world')]
    return {
        'tree': seed(0x1c, tree),
        'tree_container': seed(0x1d, tree, 3),
        'tree_out_exists': seed(0x1e, tree, 2),
        'escapes': seed(0x14, [named(0, b'../x', b'x'), named(0, b'/x', b'x'),
                               named(0, b'c:x', b'x'), components(0, [b'a', b'..', b'..', b'b'])]),
        'deep_chain': seed(0x14, [bytes([1, 1, 4, 2, 0])]),
        'no_content_with_size': seed(0x1c, [named(0, b'a', (5,))], 0),
        'duplicates': seed(0x0c, [named(0, b'a', b'one'), named(0, b'a', b'two'),
                                  named(1, b'a', None)]),
        'damaged_name': seed(0x14, [named(0, b'a', b'x'), bytes([0, 0]) + u32(100) + u32(5) +
                                    bytes([0]), named(0, b'b', b'y')]),
        'odd_type': seed(0x1c, [bytes([2, 7, 1, 0, 1]) + b'q' + bytes([1, 1]) + b'z'], 0),
    }


def exclude_pattern_seeds():
    def seed(pattern, paths):
        return bytes([len(pattern)]) + pattern + b'\0'.join(paths)
    return {
        'build_dirs': seed(rb'(.*/)?build', [b'build', b'a/build', b'a/builds']),
        'classes': seed(rb'[\d\s\w-]+\.[^a-c]', [b'9 _-.d', b'x.a']),
        'posix_class': seed(rb'[[:alpha:]_]*[[:^digit:]]?', [b'ab_', b'ab1']),
        'counts': seed(rb'a{2,3}b{1,}c{0}d?', [b'aab', b'aaabbd']),
        'escapes': seed(rb'\x41\t\.\z\0\]', [b'A\t.z']),
        'bounds': seed(rb'^\bab\B.$|x$', [b'abc', b'x']),
        'alternation': seed(rb'(?:a|b|)*|[]|[^]', [b'abba', b'q']),
        'wrapped_range': seed(rb'[\xf0-\x10]+', [b'\x05\xf5', b'a']),
        'stacked': seed(rb'a**b+?c{1}{2}', [b'aabcc', b'b']),
    }


TARGETS = {
    'image_parse_fuzz': image_seeds,
    'package_reader_fuzz': package_seeds,
    'container_header_fuzz': container_header_seeds,
    'option_scanner_fuzz': option_seeds,
    'overlap_search_fuzz': overlap_seeds,
    'reading_tasks_fuzz': reading_seeds,
    'exclude_pattern_fuzz': exclude_pattern_seeds,
}


def main():
    for target, make in TARGETS.items():
        directory = os.path.join(HERE, 'corpus', target)
        os.makedirs(directory, exist_ok=True)
        for name in os.listdir(directory):
            os.remove(os.path.join(directory, name))
        for name, data in make().items():
            with open(os.path.join(directory, name), 'wb') as out:
                out.write(data)


if __name__ == '__main__':
    main()
