// Shared by the sample pages.
function show(text: unknown): void {
  document.getElementById('out')!.textContent = String(text);
}
