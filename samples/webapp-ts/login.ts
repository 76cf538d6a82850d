// The log-in form.
document.getElementById('ok')!.onclick = function () {
  const user = (document.getElementById('user') as HTMLInputElement).value;
  const password = (document.getElementById('password') as HTMLInputElement).value;
  Loomhost.callAsync('app.login', JSON.stringify({ loginName: user, password: password }))
    .then(function (answer) {
      const status: { Logined?: boolean; Msg?: string } = JSON.parse(answer || '{}');
      if (status.Logined) Loomhost.close(1, user); else show(status.Msg || '登录失败');
    });
};
document.getElementById('cancel')!.onclick = function () { Loomhost.close(2); };
