// trq2-filebase: builds a file base from a readable description.
int main() {
  return 0;
}
