#include "login_mgr/mask_ticket.h"

#include <algorithm>

namespace omra_zast::login_mgr {

namespace {

// "user:password@" after "//", up to the authority's end.
std::string mask_user_info(std::string_view head) {
    const std::size_t authority = head.find("//");
    if (authority == std::string_view::npos) {
        return std::string(head);
    }
    const std::size_t start = authority + 2;
    const std::size_t end = std::min(head.find('/', start), head.size());
    const std::size_t at = head.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) {
        return std::string(head);
    }
    return std::string(head.substr(0, start)) + mask_ticket(head.substr(start, at - start)) +
           std::string(head.substr(at));
}

std::string mask_query(std::string_view query) {
    std::string masked;
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            masked += mask_ticket(pair);
        } else {
            masked.append(pair.substr(0, equals + 1));
            masked += mask_ticket(pair.substr(equals + 1));
        }
        if (end < query.size()) {
            masked.push_back('&');
        }
        start = end + 1;
    }
    return masked;
}

}  // namespace

std::string mask_ticket(std::string_view ticket) {
    const std::size_t shown = std::min<std::size_t>(4, ticket.size() / 4);
    std::string masked(ticket.substr(0, shown));
    masked.append(ticket.size() - shown, '*');
    return masked;
}

std::string mask_url(std::string_view url) {
    const std::size_t hash = std::min(url.find('#'), url.size());
    const std::size_t question = std::min(url.substr(0, hash).find('?'), hash);
    std::string masked = mask_user_info(url.substr(0, question));
    if (question < hash) {
        masked += '?' + mask_query(url.substr(question + 1, hash - question - 1));
    }
    if (hash < url.size()) {
        masked += '#' + mask_ticket(url.substr(hash + 1));
    }
    return masked;
}

}  // namespace omra_zast::login_mgr
