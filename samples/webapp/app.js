// Shared by the sample pages.
function show(text) {
  document.getElementById('out').textContent = String(text);
}
