"""Writes a payload-like tree: COUNT files totalling about MB megabytes, half of the bytes
word-like text that deflates well, half random bytes that do not (like packed packages)."""
import os
import random
import sys

root, count, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261215)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(3000)]
text = " ".join(rng.choice(words) for _ in range(400000)).encode()  # ~2.4 MB to cut from

total = megabytes * 1024 * 1024
weights = [rng.lognormvariate(0, 1.2) for _ in range(count)]
scale = total / sum(weights)
for i, w in enumerate(weights):
    size = max(1, int(w * scale))
    folder = os.path.join(root, "pkg%02d" % (i % 40), "sub%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    if i % 2:
        data = os.urandom(size)
    else:
        start = rng.randrange(0, len(text) - 1)
        data = (text[start:] + text)[:size]
        while len(data) < size:
            data += text[: size - len(data)]
    with open(os.path.join(folder, "file%04d.%s" % (i, "bin" if i % 2 else "txt")), "wb") as f:
        f.write(data)
