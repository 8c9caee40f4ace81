#!/usr/bin/env bash
echo "There are no benchmarks yet."
