#!/usr/bin/env bash
# scripts/check-docs on a small tree with one fault of each kind, which it must report exactly (and
# nothing it must leave alone), then on the checkout, which must have none.
#
#   tests/project/test_docs.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?"usage: test_docs.sh SOURCE_DIR"}
check=$source_dir/scripts/check-docs
tree=$(mktemp -d "${TMPDIR:-/tmp}/test_docs.XXXXXX")
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/docs/pictures" "$tree/scripts"
touch "$tree/docs/pictures/here.png"
cat >"$tree/README.md" <<'EOF'
# Fixture

[a page](docs/a.md), [its heading](docs/a.md#the-same-heading), ![a picture](docs/pictures/here.png)
[a page that is not there](docs/gone.md) and ![a picture that is not](docs/pictures/gone.png)
[a heading that is not there](docs/a.md#nowhere), [a web page](https://example.org/x.md#y)
`[a code span](docs/gone-too.md)` is no link.

<!-- test-fresh: run -->
```sh
echo a block with its mark
```

```text
[a code block](docs/gone-as-well.md) holds no link either
```

```sh
echo a block without one
```
EOF
cat >"$tree/docs/a.md" <<'EOF'
# A page

## The same heading

## The same heading

## `Code`, punctuation: and ÄÖ letters!

Back to [the top](../README.md#fixture), [the second](#the-same-heading-1), [a third](#the-same-heading-2),
[letters](#code-punctuation-and-äö-letters) and [outside](../../elsewhere.md).

[a reference]: b.md#nothing-here
EOF
cat >"$tree/docs/b.md" <<'EOF'
# B

<!-- packages: the build group -->
`cmake g++
zlib1g-dev`
EOF
cat >"$tree/scripts/install-deps" <<'EOF'
build=(
  cmake ninja-build   # a comment
  g++
)
EOF

status=0
output=$("$check" "$tree" 2>&1) || status=$?
expected="README.md:4: docs/gone.md: no such file
README.md:4: docs/pictures/gone.png: no such file
README.md:5: docs/a.md#nowhere: no heading with the anchor #nowhere in docs/a.md
docs/a.md:9: #the-same-heading-2: no heading with the anchor #the-same-heading-2 in docs/a.md
docs/a.md:10: ../../elsewhere.md: outside the tree
docs/a.md:12: b.md#nothing-here: no heading with the anchor #nothing-here in docs/b.md
docs/b.md:3: the package list is not scripts/install-deps' build group: it lacks ninja-build; it has zlib1g-dev beside
README.md:17: a \`\`\`sh block without a test-fresh mark before it
check-docs: 8 fault(s) in 3 page(s)"
if ((status == 0)) || [[ "$output" != "$expected" ]]; then
  echo "FAIL: check-docs on the fixture (status $status) said:"
  echo "$output"
  echo "expected (and a status other than 0):"
  echo "$expected"
  exit 1
fi
echo "PASS: check-docs reports each fault of the fixture and nothing else"

"$check" "$source_dir"
