// SPDX-License-Identifier: MIT
// A program that ends at once. Linked against the libraries Tolvane loads, it
// measures what loading them alone costs (bench/measure.py).
int main() {
    return 0;
}
