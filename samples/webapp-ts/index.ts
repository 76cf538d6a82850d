// The main page.
if (window.Loomhost) {
  document.getElementById('login')!.onclick = function () { Loomhost.notify('OpenLogin'); };
  document.getElementById('version')!.onclick = function () { show(Loomhost.call('app.appver')); };
  document.getElementById('status')!.onclick = function () {
    Loomhost.callAsync('sys.Status').then(show);
  };
  document.getElementById('calendar')!.onclick = function () {
    window.open('popup.html', '_blank', 'width=640,height=480');
  };
  // The shell runs "isNeedHelp();" in the page when another start asks for help.
  window.isNeedHelp = function () { show('帮助'); };
  // The shell tells the page of a user handed over or logged in: the user's data as JSON text.
  Loomhost.register('UserLoginNotify', function (text) {
    let user: { loginInfo?: { accountId?: string } } = {};
    try { user = JSON.parse(text); } catch (e) {}
    const account = user.loginInfo && user.loginInfo.accountId;
    document.getElementById('state')!.textContent = account ? '已登录: ' + account : '未登录';
  });
} else {
  show('此页面不在客户端中运行');
}
