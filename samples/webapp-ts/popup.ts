// The pop-up the main page opens.
show(location.href + '\n' + window.innerWidth + ' × ' + window.innerHeight);
document.getElementById('close')!.onclick = function () { Loomhost.close(0); };
