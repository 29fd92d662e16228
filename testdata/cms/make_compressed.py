#!/usr/bin/env python3
"""Writes a CMS ContentInfo holding CompressedData (zlib) of a file's bytes,
built with asn1crypto as an encoder independent of the program's own.

usage: make_compressed.py INPUT OUTPUT [INNER-CONTENT-TYPE]"""
import sys
import zlib

from asn1crypto import cms

def main():
    data = open(sys.argv[1], 'rb').read()
    inner = sys.argv[3] if len(sys.argv) > 3 else 'data'
    compressed = cms.CompressedData({
        'version': 'v0',
        'compression_algorithm': {'algorithm': 'zlib'},
        'encap_content_info': {'content_type': inner, 'content': zlib.compress(data)},
    })
    info = cms.ContentInfo({'content_type': 'compressed_data', 'content': compressed})
    open(sys.argv[2], 'wb').write(info.dump())

if __name__ == '__main__':
    main()
